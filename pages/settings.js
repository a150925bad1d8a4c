// Included into the main page's script block when the page store is built.
//
// The settings panel: the GSM/GPRS form, the network form, the services panel
// (reset, defaults, clock, command terminal) and the relay clicks.

// ---------------------------------------------------------------------------
// Settings state.
// ---------------------------------------------------------------------------
var SettingsUnderEdit = false;
var IP_SettingsUnderEdit = false;
// A control's position in CTRL_IDS is its slot in SET_SAVE, where its value is
// kept from the moment its form enters edit mode: "Применить" sends only what
// differs from it, "Отмена" puts it back.
var CTRL_IDS = ["GSM_MODE", "GPRS_MODE", "SET_IP", "SET_MAC", "SET_MSK", "SET_GTW", "SIM_PIN",
                "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "GPRS_ANP", "HTCL_HOST", "SET_PER"];
var SET_SAVE = ["", "", "", "", "", "", "", "", "", "", "", "", ""];
var PhoneArr = ["?", "?", "?"];

var SETTINGS_SUB_PANELS = [["GSM", "SETTINGS_GSM"], ["NET", "SETTINGS_NET"],
                           ["SRV", "SETTINGS_SRV"]];
var GSM_TEXT_FIELDS = ["SIM_PIN", "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "GPRS_ANP", "HTCL_HOST"];
var GSM_EDIT_CONTROLS = GSM_TEXT_FIELDS.concat(["SET_PER"]);
var NET_TEXT_FIELDS = ["SET_IP", "SET_MAC", "SET_MSK", "SET_GTW"];
var GG_SWITCH_LINKS = ["ID_ChangeGSM_ONOFF", "ID_ChangeGPRS_ONOFF"];
var HTCL_PERIOD_COUNT = 5;
var RESET_NEEDED_TEXT = "Требуется RESET модуля для того чтобы изменения вступили в силу";
// A batch that needs a reset offers it once the module has all its lines.
var reset_offer_pending = false;
// The forms change the module only from values read from it: until its settings have been
// read (and again while fresh ones are awaited) "Изменить настройки" waits, and says so.
var SettingsRead = false;

function SaveSlot(ctrl_id) {
  return CTRL_IDS.indexOf(ctrl_id);
}

// ---------------------------------------------------------------------------
// Control helpers. Values from the host and from the user only ever travel
// through an input's value, never through markup.
// ---------------------------------------------------------------------------
function FieldValue(id) {
  var el = document.getElementById(id);
  return el ? String(el.value) : "";
}

function SetFieldValue(id, text) {
  var el = document.getElementById(id);
  if (el) el.value = ArgText(text);
}

// Buttons share a row with their neighbours, so "shown" keeps their own
// inline layout instead of turning them into blocks.
function ShowControl(id, shown) {
  var el = document.getElementById(id);
  if (el) el.style.display = shown ? "" : "none";
}

function EnableControls(ids, enabled) {
  for (var i = 0; i < ids.length; i++) {
    var el = document.getElementById(ids[i]);
    if (el) el.disabled = !enabled;
  }
}

function SelectedPeriod() {
  var el = document.getElementById('SET_PER');
  return el ? el.selectedIndex : 0;
}

function SelectPeriod(index) {
  var n = IntOf(index);
  var el = document.getElementById('SET_PER');
  if (!el || !(n >= 0 && n < HTCL_PERIOD_COUNT && n < el.options.length)) return;
  el.selectedIndex = n;
}

function PeriodText(index) {
  var el = document.getElementById('SET_PER');
  return (el && el.options[index]) ? el.options[index].text : String(index);
}

// The host decodes a page command exactly once, so a typed "%", "#" or
// "%0D%0A" reaches it as typed and cannot turn into other characters.
function CommandPart(text) {
  var s = ArgText(text);
  try {
    return encodeURIComponent(s);
  } catch (e) {
    // A lone surrogate has no encoding; it could not reach the module anyway.
    return encodeURIComponent(s.replace(/[\uD800-\uDFFF]/g, "?"));
  }
}

function CloseSettings() {
  DisplayDIV('SETTINGS_MAIN', 0);
  for (var i = 0; i < SETTINGS_SUB_PANELS.length; i++) DisplayDIV(SETTINGS_SUB_PANELS[i][1], 0);
}

// ---------------------------------------------------------------------------
// Panel navigation. Hiding a panel leaves its form's edit mode as it is.
// ---------------------------------------------------------------------------
function OpenCloseSettings() {
  if (IsDIV_Displayed('SETTINGS_MAIN')) {
    CloseSettings();
    return;
  }
  DisplayDIV('SETTINGS_MAIN', 1);
  for (var i = 0; i < SETTINGS_SUB_PANELS.length; i++) DisplayDIV(SETTINGS_SUB_PANELS[i][1], 0);
}

function SelectSettingsType(type) {
  var target = null;
  for (var i = 0; i < SETTINGS_SUB_PANELS.length; i++) {
    if (SETTINGS_SUB_PANELS[i][0] === type) target = SETTINGS_SUB_PANELS[i][1];
  }
  if (!target) return;
  var show = !IsDIV_Displayed(target);
  for (var j = 0; j < SETTINGS_SUB_PANELS.length; j++) {
    var id = SETTINGS_SUB_PANELS[j][1];
    DisplayDIV(id, (show && id === target) ? 1 : 0);
  }
  DisplayDIV('SETTINGS_MAIN', 1);
}

// ---------------------------------------------------------------------------
// GSM and GPRS switches. The state is the picture shown; a picture that is
// neither ON nor OFF means the module reported something the page cannot
// show, and the apply that reads it says so.
// ---------------------------------------------------------------------------
function SetGG_Picture(pic_id, state) {
  var pic = document.getElementById(pic_id);
  if (!pic) return;
  if (state === 0 || state === "0") {
    pic.setAttribute("src", "OFF.jpg");
  } else if (state === 1 || state === "1") {
    pic.setAttribute("src", "ON.jpg");
  } else {
    pic.removeAttribute("src");
    alert("afs");
  }
}

function GetGG_Picture(pic_id) {
  var pic = document.getElementById(pic_id);
  var src = pic ? String(pic.getAttribute("src") || "").toLowerCase() : "";
  if (src === "off.jpg") return 0;
  if (src === "on.jpg") return 1;
  alert("e2");
  return -1;
}

function ChangeGSM_ONOFF() {
  if (!SettingsUnderEdit) return;
  if (GetGG_Picture('GSM_MODE_PIC') === 1) {
    // GPRS cannot run without GSM.
    SetGG_Picture('GSM_MODE_PIC', 0);
    SetGG_Picture('GPRS_MODE_PIC', 0);
  } else {
    SetGG_Picture('GSM_MODE_PIC', 1);
  }
}

function ChangeGPRS_ONOFF() {
  if (!SettingsUnderEdit) return;
  SetGG_Picture('GPRS_MODE_PIC', GetGG_Picture('GPRS_MODE_PIC') === 1 ? 0 : 1);
}

function SetSwitchCursor(editing) {
  for (var i = 0; i < GG_SWITCH_LINKS.length; i++) {
    var el = document.getElementById(GG_SWITCH_LINKS[i]);
    // Outside edit mode the switches are only displays: the arrow says so.
    if (el) el.style.cursor = editing ? "pointer" : "default";
  }
}

// ---------------------------------------------------------------------------
// Phone numbers.
// ---------------------------------------------------------------------------
function ConditionPHN(c, i) {
  if (c >= "0" && c <= "9" && c.length === 1) return true;
  return i === 0 && c === "+";
}

// 0: no number; 1: a valid number; -1: not a number the module accepts.
function CheckPhoneValidity(value) {
  var text = ArgText(value);
  if (text.length === 0) return 0;
  for (var i = 0; i < text.length; i++) {
    if (!ConditionPHN(text.charAt(i), i)) return -1;
  }
  if (text.length > 20) return -1;
  return 1;
}

// ---------------------------------------------------------------------------
// The GSM/GPRS form.
// ---------------------------------------------------------------------------
function SetSettingsRead(read) {
  SettingsRead = read;
  var buttons = ['BUT_ChangeSettings', 'BUT_IP_ChangeSettings'];
  for (var i = 0; i < buttons.length; i++) {
    var button = document.getElementById(buttons[i]);
    if (button) button.disabled = !read;
  }
  ShowControl('SETTINGS_READING_GSM', !read);
  ShowControl('SETTINGS_READING_NET', !read);
}

function ChangeSettingsButton() {
  if (SettingsUnderEdit || !SettingsRead) return;
  SettingsUnderEdit = true;
  ShowControl('BUT_ChangeSettings', false);
  ShowControl('TD_UPD_SET_GSM', false);
  ShowControl('BUT_ApplySettings', true);
  ShowControl('BUT_CancelChangeSettings', true);
  EnableControls(GSM_EDIT_CONTROLS, true);
  SetSwitchCursor(true);

  SET_SAVE[SaveSlot('GSM_MODE')] = Save_gsm_st;
  SET_SAVE[SaveSlot('GPRS_MODE')] = Save_gprs_st;
  for (var i = 0; i < GSM_TEXT_FIELDS.length; i++) {
    SET_SAVE[SaveSlot(GSM_TEXT_FIELDS[i])] = FieldValue(GSM_TEXT_FIELDS[i]);
  }
  SET_SAVE[SaveSlot('SET_PER')] = SelectedPeriod();
}

function LeaveGsmEdit() {
  SettingsUnderEdit = false;
  ShowControl('BUT_ChangeSettings', true);
  ShowControl('TD_UPD_SET_GSM', true);
  ShowControl('BUT_ApplySettings', false);
  ShowControl('BUT_CancelChangeSettings', false);
  EnableControls(GSM_EDIT_CONTROLS, false);
  SetSwitchCursor(false);
  // The switches follow what the module reports now, which may have changed
  // while the form was being edited.
  SetGG_Picture('GSM_MODE_PIC', Save_gsm_st);
  SetGG_Picture('GPRS_MODE_PIC', Save_gprs_st);
  for (var i = 0; i < GSM_TEXT_FIELDS.length; i++) {
    SetFieldValue(GSM_TEXT_FIELDS[i], SET_SAVE[SaveSlot(GSM_TEXT_FIELDS[i])]);
  }
  SelectPeriod(SET_SAVE[SaveSlot('SET_PER')]);
}

function CancelChangeSettingsButton() {
  if (!SettingsUnderEdit) return;
  LeaveGsmEdit();
}

// A free text that becomes one settings entry: its length, no ";" that
// would end the entry early and start another one, and only what the module
// keeps in a name: visible ASCII without "," (the module's field separator).
function FreeSettingText(text, alert_head) {
  if (text.length < 4 || text.length > 30) {
    alert(alert_head + "\nДлина от 4 до 30 символов.");
    return false;
  }
  if (text.indexOf(";") >= 0) {
    alert(alert_head + "\nСимвол \";\" недопустим.");
    return false;
  }
  if (!/^[\x21-\x2B\x2D-\x7E]*$/.test(text)) {
    alert(alert_head +
          "\nДопустимы только латинские буквы, цифры и знаки, без пробелов и запятых.");
    return false;
  }
  return true;
}

function ApplySettingsButton() {
  if (!SettingsUnderEdit) return;
  var batch = "SET1;";
  var question = "Применить новые настройки модуля?\n";
  var changes = 0;
  var reset_needed = false;

  var gsm = GetGG_Picture('GSM_MODE_PIC');
  var gprs = GetGG_Picture('GPRS_MODE_PIC');
  var pin = FieldValue('SIM_PIN');
  var phones = [FieldValue('BAS_PHN1'), FieldValue('BAS_PHN2'), FieldValue('BAS_PHN3')];
  var anp = FieldValue('GPRS_ANP');
  var host = FieldValue('HTCL_HOST');
  var period = SelectedPeriod();

  var gsm_changed = gsm !== Number(SET_SAVE[SaveSlot('GSM_MODE')]);
  var gprs_changed = gprs !== Number(SET_SAVE[SaveSlot('GPRS_MODE')]);
  if (gsm_changed || gprs_changed) {
    var mode;
    if (gsm === 1) {
      mode = (gprs === 1) ? 2 : 1;
    } else {
      if (gprs === 1) alert("e2");
      mode = 0;
    }
    batch += "INIT," + mode + ";";
    if (gsm_changed) question += "GSM: " + (gsm === 1 ? "ON" : "OFF") + "\n";
    if (gprs_changed) question += "GPRS: " + (gprs === 1 ? "ON" : "OFF") + "\n";
    changes++;
    reset_needed = true;
  }

  if (pin !== SET_SAVE[SaveSlot('SIM_PIN')]) {
    if (!/^[0-9]{4}$/.test(pin)) {
      alert("SIM PIN указан некорректно.\nPIN должен состоять из 4 цифр.");
      return;
    }
    batch += "PIN," + pin + ";";
    question += "SIM PIN: ****\n";
    changes++;
    reset_needed = true;
  }

  for (var i = 0; i < phones.length; i++) {
    var phone = phones[i];
    if (phone === SET_SAVE[SaveSlot('BAS_PHN' + (i + 1))]) continue;
    if (CheckPhoneValidity(phone) === -1) {
      alert("Телефон #" + (i + 1) + " указан некорректно.\n");
      return;
    }
    // The module clears a number on the letter Z.
    batch += "PHN" + (i + 1) + "," + (phone === "" ? "Z" : CommandPart(phone)) + ";";
    question += "PHN" + (i + 1) + ": " + phone + "\n";
    changes++;
  }

  if (anp !== SET_SAVE[SaveSlot('GPRS_ANP')]) {
    if (!FreeSettingText(anp, "GPRS APN указан некорректно.")) return;
    batch += "ANP," + CommandPart(anp) + ";";
    question += "GPRS APN: " + anp + "\n";
    changes++;
    reset_needed = true;
  }

  if (host !== SET_SAVE[SaveSlot('HTCL_HOST')]) {
    if (!FreeSettingText(host, "HTCL хост указан некорректно.")) return;
    batch += "HOST," + CommandPart(host) + ";";
    question += "HTCL HOST: " + host + "\n";
    changes++;
  }

  if (period !== Number(SET_SAVE[SaveSlot('SET_PER')])) {
    batch += "PER," + period + ";";
    question += "HTCL Period: " + PeriodText(period) + "\n";
    changes++;
  }

  if (changes === 0 || !confirm(question)) {
    LeaveGsmEdit();
    return;
  }
  LeaveGsmEdit();
  // Fresh values are awaited: the host fills the fields again after the batch.
  EraseSettingsFileds("GSM");
  CloseSettings();
  DisplayUpdateDIV("1");
  reset_offer_pending = reset_needed;
  SendPageCommand(batch);
}

// ---------------------------------------------------------------------------
// The network form.
// ---------------------------------------------------------------------------
function ChangeIP_SettingsButton() {
  if (IP_SettingsUnderEdit || !SettingsRead) return;
  IP_SettingsUnderEdit = true;
  ShowControl('BUT_IP_ChangeSettings', false);
  ShowControl('TD_UPD_SET_NET', false);
  ShowControl('BUT_IP_ApplySettings', true);
  ShowControl('BUT_IP_CancelChangeSettings', true);
  EnableControls(NET_TEXT_FIELDS, true);
  for (var i = 0; i < NET_TEXT_FIELDS.length; i++) {
    SET_SAVE[SaveSlot(NET_TEXT_FIELDS[i])] = FieldValue(NET_TEXT_FIELDS[i]);
  }
}

function LeaveNetEdit() {
  IP_SettingsUnderEdit = false;
  ShowControl('BUT_IP_ChangeSettings', true);
  ShowControl('TD_UPD_SET_NET', true);
  ShowControl('BUT_IP_ApplySettings', false);
  ShowControl('BUT_IP_CancelChangeSettings', false);
  EnableControls(NET_TEXT_FIELDS, false);
  for (var i = 0; i < NET_TEXT_FIELDS.length; i++) {
    SetFieldValue(NET_TEXT_FIELDS[i], SET_SAVE[SaveSlot(NET_TEXT_FIELDS[i])]);
  }
}

function CancelChangeIP_SettingsButton() {
  if (!IP_SettingsUnderEdit) return;
  LeaveNetEdit();
}

// The module takes its MAC address as six dotted decimal numbers.
var NET_SETTINGS = [
  {id: 'SET_IP', key: "IP", dots: 3, error: "IP адрес указан некорректно"},
  {id: 'SET_MAC', key: "MAC", dots: 5, error: "MAC адрес указан некорректно"},
  {id: 'SET_MSK', key: "MSK", dots: 3, error: "Маска подсети указана некорректно"},
  {id: 'SET_GTW', key: "GTW", dots: 3, error: "Адрес шлюза указан некорректно"},
];

function ApplyIP_SettingsButton() {
  if (!IP_SettingsUnderEdit) return;
  var batch = "SET2;";
  var question = "Применить новые сетевые настройки модуля?\n";
  var changes = 0;
  for (var i = 0; i < NET_SETTINGS.length; i++) {
    var setting = NET_SETTINGS[i];
    var value = FieldValue(setting.id);
    if (value === SET_SAVE[SaveSlot(setting.id)]) continue;
    if (!CheckDotString(value, setting.dots)) {
      alert(setting.error);
      return;
    }
    batch += setting.key + "," + CommandPart(value) + ";";
    question += setting.key + ": " + value + "\n";
    changes++;
  }

  if (changes === 0 || !confirm(question)) {
    LeaveNetEdit();
    return;
  }
  LeaveNetEdit();
  EraseSettingsFileds("NET");
  CloseSettings();
  DisplayUpdateDIV("1");
  reset_offer_pending = true;
  SendPageCommand(batch);
}

// ---------------------------------------------------------------------------
// Both forms.
// ---------------------------------------------------------------------------
// Emptied forms await fresh values from the module: until they come, neither form opens.
function EraseSettingsFileds(type) {
  SetSettingsRead(false);
  var ids = (type === "GSM") ? GSM_TEXT_FIELDS : (type === "NET") ? NET_TEXT_FIELDS : [];
  for (var i = 0; i < ids.length; i++) SetFieldValue(ids[i], "");
  if (type === "GSM") SelectPeriod(0);
}

// A new session of the module under the same page: whatever the forms show was read by the one
// before, so they wait for this one's values; a form being edited keeps the user's entries but
// cannot be applied until then.
function AwaitFreshSettings() {
  if (SettingsUnderEdit || IP_SettingsUnderEdit) {
    SetSettingsRead(false);
    return;
  }
  EraseSettingsFileds("GSM");
  EraseSettingsFileds("NET");
}

// Emptying a form that is being edited would throw away the user's entries.
function JsUpdateSettings() {
  if (SettingsUnderEdit || IP_SettingsUnderEdit) return;
  AwaitFreshSettings();
  SendPageCommand("UPS");
}

// ---------------------------------------------------------------------------
// Settings pushed by the host after each parameter report. A form in edit
// mode keeps the user's entries.
// ---------------------------------------------------------------------------
function OLE_UpdateGSM_SET(pin, anp, host, pass) {
  // The module's password is not shown anywhere.
  if (SettingsUnderEdit) return;
  SetFieldValue('SIM_PIN', pin);
  SetFieldValue('GPRS_ANP', anp);
  SetFieldValue('HTCL_HOST', host);
}

function OLE_UpdatePHN_SET(phn1, phn2, phn3) {
  if (SettingsUnderEdit) return;
  var phones = [ArgText(phn1), ArgText(phn2), ArgText(phn3)];
  for (var i = 0; i < phones.length; i++) {
    SetFieldValue('BAS_PHN' + (i + 1), phones[i]);
    PhoneArr[i] = phones[i];
  }
  if (typeof UpdateCAT_Table === "function") UpdateCAT_Table();
  if (typeof UpdateGSM_ACT_Phones === "function") UpdateGSM_ACT_Phones();
}

function OLE_UpdateNET(ip, mac, msk, gtw) {
  if (IP_SettingsUnderEdit) return;
  SetFieldValue('SET_IP', ip);
  SetFieldValue('SET_MAC', mac);
  SetFieldValue('SET_MSK', msk);
  SetFieldValue('SET_GTW', gtw);
}

function OLE_UpdateGSM_SET2(gsm_enab, gprs_enab, htcl_per) {
  // The settings come in one batch of calls: with them the forms hold the module's values.
  if (!SettingsRead) SetSettingsRead(true);
  if (SettingsUnderEdit) return;
  SetGG_Picture('GSM_MODE_PIC', gsm_enab);
  SetGG_Picture('GPRS_MODE_PIC', gprs_enab);
  SelectPeriod(htcl_per);
}

// ---------------------------------------------------------------------------
// Module actions.
// ---------------------------------------------------------------------------
// The host switches the relay to the opposite of the state sent, which is
// the state the page shows now.
function JsClickRele(ReleIdx) {
  var n = IntOf(ReleIdx);
  if (!(n >= 1 && n <= ReleSave.length)) return;
  SendPageCommand("REL," + n + "," + ReleSave[n - 1]);
}

function JsUpdateReset() {
  if (confirm("Выполнить сброс модуля?\nПотребуется переподключиться к модулю.")) {
    SendPageCommand("RST,");
  }
}

function JsUpdateDefault() {
  if (confirm("Установить настройки модуля в значения по умолчанию?\n" +
              "Потребуется переподключиться к модулю.")) {
    SendPageCommand("DEF,");
  }
}

function TwoDigits(n) {
  return (n < 10 ? "0" : "") + n;
}

// The module keeps local time and is always told zone "+00".
function JsUpdateRTC() {
  var now = new Date();
  var year = ((now.getFullYear() - 2000) % 100 + 100) % 100;
  SendPageCommand("RTC," + TwoDigits(year) + "/" + TwoDigits(now.getMonth() + 1) + "/" +
                  TwoDigits(now.getDate()) + "," + TwoDigits(now.getHours()) + ":" +
                  TwoDigits(now.getMinutes()) + ":" + TwoDigits(now.getSeconds()) + "+00");
}

// The field keeps its text, so the same command can be sent again.
function JsSendNxCommand() {
  var text = FieldValue('NX_TEXT_TO_BE_SENT');
  if (text.length < 3 || text.length > 50) {
    alert("Похоже, команда записана некорректно.\nОтправка невозможна");
    return;
  }
  terminal_sent_at = Date.now();
  SendPageCommand("NCS," + CommandPart(text));
}

// A panel that opens under the page (the program's traffic console, at a command) makes the
// view smaller: the terminal's field stays in sight for the next command.
var terminal_sent_at = 0;
window.addEventListener("resize", function () {
  var field = document.getElementById('NX_TEXT_TO_BE_SENT');
  if (!field || Date.now() - terminal_sent_at > 5000) return;
  field.scrollIntoView({block: "nearest"});
});

// What the line typed in the terminal would do, told by the program under the field after a
// short pause in the typing (not at every key). Nothing goes to the module.
var terminal_words_timer = null;
function JsTerminalInput() {
  if (terminal_words_timer !== null) clearTimeout(terminal_words_timer);
  terminal_words_timer = setTimeout(function () {
    terminal_words_timer = null;
    var text = FieldValue('NX_TEXT_TO_BE_SENT');
    if (text.length < 3 || text.length > 50) {
      OLE_TerminalWords("");
      return;
    }
    SendPageCommand("NCX," + CommandPart(text));
  }, 400);
}

function OLE_TerminalWords(words) {
  SetText('NX_TEXT_WORDS', ArgText(words));
}

// Enter in the terminal's field sends as the button does; not while an input method composes,
// and once per press, however long the key is held.
function JsTerminalKeyDown(event) {
  if (event.key !== "Enter" || event.isComposing || event.repeat) return;
  event.preventDefault();
  JsSendNxCommand();
}

// ---------------------------------------------------------------------------
// The batch under way: its count while it goes, what became of it at the end.
// ---------------------------------------------------------------------------
function OLE_BatchProgress(sent, total) {
  SetText('SET_UPDATE_PROGRESS', "Строка " + IntOf(sent) + " из " + IntOf(total));
}

function OLE_BatchDone(sent, total) {
  var s = IntOf(sent);
  var t = IntOf(total);
  SetText('SET_UPDATE_PROGRESS', "");
  SetText('SET_RESULT', s === t ? "Настройки записаны (" + t + " из " + t + ")." :
                                  "Записано только " + s + " из " + t + " строк настроек.");
  if (reset_offer_pending) {
    reset_offer_pending = false;
    if (confirm(RESET_NEEDED_TEXT + ".\nВыполнить сброс модуля сейчас?\n" +
                "Потребуется переподключиться к модулю.")) {
      SendPageCommand("RST,");
    }
  }
}
