#pragma once

namespace tavro {

// The global script functions of the pages that the program calls, by name.
namespace page_function {

// Connect page.
constexpr const char* kBadConnect = "BadConnect";

// Main page: covers.
constexpr const char* kDisplayBadConnection = "DisplayBadConnection";
constexpr const char* kDisplayUpdateDiv = "DisplayUpdateDIV";
constexpr const char* kBatchProgress = "OLE_BatchProgress";
constexpr const char* kBatchDone = "OLE_BatchDone";
// Main page: what the line typed in the terminal would do, under its field.
constexpr const char* kTerminalWords = "OLE_TerminalWords";

// Main page: what the refresh tick updates.
constexpr const char* kUpdateTime = "OLE_UpdateTime";
constexpr const char* kUpdateTemperatures = "OLE_UpdateTMP";
constexpr const char* kUpdateRelay = "OLE_UpdateRele";
constexpr const char* kUpdateInput = "OLE_UpdateIN";
constexpr const char* kUpdateCircuit = "OLE_UpdateCON";
constexpr const char* kUpdateAdc = "OLE_UpdateADC";
constexpr const char* kUpdateStatistics = "OLE_UpdateSTAT";
constexpr const char* kUpdateError = "OLE_UpdateErrorAlarm";
constexpr const char* kUpdateGsmStatus = "OLE_UpdateGG_Status";
constexpr const char* kUpdateGsmSettings = "OLE_UpdateGSM_SET";
constexpr const char* kUpdatePhones = "OLE_UpdatePHN_SET";
constexpr const char* kUpdateNetwork = "OLE_UpdateNET";
constexpr const char* kUpdateGsmSwitches = "OLE_UpdateGSM_SET2";
constexpr const char* kUpdateFirmware = "OLE_UpdateFWSN";
constexpr const char* kUpdateTableSlot = "OLE_UpdateCAT_Slot";
constexpr const char* kUpdateCounterSlot = "OLE_UpdateCAC_Slot";
constexpr const char* kUpdateTable = "UpdateCAT_Table";

}  // namespace page_function

}  // namespace tavro
