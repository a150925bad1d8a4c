// Included into the main page's script block when the page store is built.

// Settings forms: edit flags and the values saved when editing starts.
var SettingsUnderEdit = false;
var IP_SettingsUnderEdit = false;
var CTRL_IDS = ["GSM_MODE", "GPRS_MODE", "SET_IP", "SET_MAC", "SET_MSK", "SET_GTW", "SIM_PIN",
                "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "GPRS_ANP", "HTCL_HOST", "SET_PER"];
var SET_SAVE = ["", "", "", "", "", "", "", "", "", "", "", "", ""];
var PhoneArr = ["?", "?", "?"];

function OpenCloseSettings() {
  BlinkDIV('SETTINGS_MAIN');
}

function JsClickRele(n) {
  // The host switches the relay to the opposite of what the page shows now.
  SendPageCommand("REL," + n + "," + ReleSave[n - 1]);
}

function OLE_UpdateGSM_SET(pin, anp, host, pass) {
  // Filled by the GSM/GPRS settings form.
}

function OLE_UpdatePHN_SET(phn1, phn2, phn3) {
  // Filled by the GSM/GPRS settings form.
}

function OLE_UpdateNET(ip, mac, msk, gtw) {
  // Filled by the network settings form.
}

function OLE_UpdateGSM_SET2(gsm_enab, gprs_enab, htcl_per) {
  // Filled by the GSM/GPRS settings form.
}
