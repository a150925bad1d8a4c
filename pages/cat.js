// Included into the main page's script block when the page store is built.

// Event-reaction table: the page's copy of the module's 20 slots.
var CAT_ARRAY_SIZE = 20;
function CatcherObject() {
  this.eCatType = 0;
  this.bEnabled = 0;
  this.uiInLine = 0;
  this.LineEvtType = 0;
  this.timer = 0;
  this.uiExtraParam = 0;
  this.uiOutLineNumber = 0;
  this.uiOutValue = 0;
  this.GsmAction = 0;
  this.PhoneId = 0;
  this.cnt = 0;
}
var cat = [];
for (var cat_i = 0; cat_i < CAT_ARRAY_SIZE; cat_i++) cat.push(new CatcherObject());

function RequestCAT_Update() {
  SendPageCommand("UCT");
}

function RequestCAC_Update() {
  SendPageCommand("UCA");
}

function OLE_UpdateCAT_Slot(str) {
  // Filled by the event-reaction table.
}

function OLE_UpdateCAC_Slot(slot_id, cnt) {
  // Filled by the event-reaction table.
}

function UpdateCAT_Table() {
  // Filled by the event-reaction table.
}
