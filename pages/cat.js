// Included into the main page's script block when the page store is built.

// ---------------------------------------------------------------------------
// Event-reaction table: the page's copy of the module's 20 slots.
// Slot texts, addresses, counters and phone numbers all come from the module;
// they reach the document only as text nodes or option texts.
// ---------------------------------------------------------------------------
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

// Reaction codes 0-5: the glyph drawn in the table.
var CAT_REACTION_GLYPHS = ["level_0.gif", "level_1.gif", "level_R.gif",
                           "impl_R.gif", "impl_0.gif", "impl_1.gif"];

// A module number: an optional minus and the digits up to the first other
// character, so "30.5" reads as 30. NaN when no digit starts the text.
function CatInt(text) {
  var m = /^-?[0-9]+/.exec(ArgText(text));
  return m ? parseInt(m[0], 10) : NaN;
}

function CatNumberText(v) {
  return (typeof v == "number" && isFinite(v)) ? String(v) : "?";
}

function CatIsSlotNumber(n) {
  return typeof n == "number" && n === Math.floor(n) && n >= 1 && n <= CAT_ARRAY_SIZE;
}

// ---------------------------------------------------------------------------
// Host calls.
// ---------------------------------------------------------------------------
function OLE_UpdateCAT_Slot(str) {
  // The module's line end closes the last field and belongs to none.
  var text = ArgText(str).replace(/[\r\n]+$/, "");
  if (text == "") return;
  var f = text.split(",");
  var n = CatInt(f[0]);
  if (isNaN(n)) return;
  if (n < 1 || n > CAT_ARRAY_SIZE) {
    alert("dbg1");
    return;
  }
  var s = cat[n - 1];
  s.bEnabled = CatInt(f[1]);
  s.eCatType = (f.length > 2) ? f[2] : "";

  // Index of the phone id, the last field of each kind.
  var phone_at = -1;
  switch (s.eCatType) {
    case "L":
      s.uiInLine = CatInt(f[3]);
      s.LineEvtType = CatInt(f[4]);
      s.uiOutLineNumber = CatInt(f[5]);
      s.uiOutValue = CatInt(f[6]);
      s.GsmAction = CatInt(f[7]);
      phone_at = 8;
      break;
    case "T":
      s.timer = CatInt(f[3]);
      s.uiOutLineNumber = CatInt(f[4]);
      s.uiOutValue = CatInt(f[5]);
      s.GsmAction = CatInt(f[6]);
      phone_at = 7;
      break;
    case "K":
      s.uiInLine = CatInt(f[3]);
      s.LineEvtType = ArgText(f[4]);
      s.timer = CatInt(f[5]);
      s.uiOutLineNumber = CatInt(f[6]);
      s.uiOutValue = CatInt(f[7]);
      s.GsmAction = CatInt(f[8]);
      phone_at = 9;
      break;
    case "P":
      s.uiExtraParam = ArgText(f[3]);
      s.timer = CatInt(f[4]);
      s.uiOutLineNumber = CatInt(f[5]);
      s.uiOutValue = CatInt(f[6]);
      s.GsmAction = CatInt(f[7]);
      phone_at = 8;
      break;
    default:
      return;
  }
  s.PhoneId = CatInt(f[phone_at]);
  // A missing (or unreadable) phone id means the slot sends nothing.
  if (isNaN(s.PhoneId) || s.PhoneId === 0 || s.GsmAction === 0) {
    s.PhoneId = 0;
    s.GsmAction = 0;
  }
}

function OLE_UpdateCAC_Slot(slot_id, cnt) {
  var n = IntOf(slot_id) + 1;
  if (!CatIsSlotNumber(n)) return;
  var value = IntOf(cnt);
  if (isNaN(value)) return;
  var cell_id = "CAT_TD_CNT_" + n;
  if (value < 0) {
    ReplaceContent(cell_id, null);
    return;
  }
  cat[n - 1].cnt = value;
  if (cat[n - 1].eCatType === "P") {
    ReplaceContent(cell_id, CatPingCounterNode(value));
  } else {
    SetText(cell_id, ArgText(cnt));
  }
}

function UpdateCAT_Table() {
  for (var n = 1; n <= CAT_ARRAY_SIZE; n++) CatDrawRow(n);
}

// ---------------------------------------------------------------------------
// Drawing.
// ---------------------------------------------------------------------------
function CatImg(src, width, title) {
  var img = document.createElement("img");
  img.src = src;
  if (width) img.width = width;
  img.alt = title || "";
  if (title) img.title = title;
  img.style.verticalAlign = "middle";
  return img;
}

function CatText(text) {
  return document.createTextNode(text);
}

// A table of one row whose cells hold the given nodes (or arrays of nodes).
function CatOneRow(cells) {
  var table = document.createElement("table");
  table.style.borderCollapse = "collapse";
  var row = table.insertRow(-1);
  for (var i = 0; i < cells.length; i++) {
    var td = row.insertCell(-1);
    td.style.padding = "0";
    td.style.verticalAlign = "middle";
    td.style.whiteSpace = "nowrap";
    var parts = cells[i].nodes;
    for (var k = 0; k < parts.length; k++) td.appendChild(parts[k]);
    if (cells[i].className) td.className = cells[i].className;
    if (cells[i].width) td.style.width = cells[i].width + "px";
  }
  return table;
}

function CatLineName(line) {
  if (line === 1 || line === 2) return "IN_" + line;
  if (line >= 3 && line <= 5) return "CON_" + (line - 2);
  return "???";
}

function CatTransitionText(t) {
  if (t === 0) return "1\u21920";
  if (t === 1) return "0\u21921";
  return CatNumberText(t);
}

function CatEventNode(s) {
  var frag = document.createDocumentFragment();
  switch (s.eCatType) {
    case "L":
      frag.appendChild(CatImg("RArrow.jpg", 24));
      frag.appendChild(CatText(" " + CatLineName(s.uiInLine) + " \u00a0\u00a0 " +
                               CatTransitionText(s.LineEvtType)));
      return frag;
    case "T":
      frag.appendChild(CatImg("Clock.jpg", 16));
      frag.appendChild(CatText(" " + CatNumberText(s.timer) + " сек"));
      return frag;
    case "K": {
      var cond = (s.LineEvtType === ">" || s.LineEvtType === "<") ? s.LineEvtType : "???";
      return CatOneRow([
        {nodes: [CatImg("TempSensor2.jpg", 16)]},
        {className: "textb",
         nodes: [CatText(" TMP_" + CatNumberText(s.uiInLine) + " \u00a0\u00a0 " + cond + " " +
                         CatNumberText(s.timer) + " \u00b0C")]}]);
    }
    case "P":
      return CatOneRow([
        {nodes: [CatImg("ping.gif")]},
        {className: "textb",
         nodes: [CatText(" " + ArgText(s.uiExtraParam) + " / " + CatNumberText(s.timer) +
                         " мин")]}]);
  }
  return null;
}

function CatOutputName(out) {
  if (out > 200) return "RELE_" + (out - 200);
  return "OUT_" + CatNumberText(out);
}

function CatReactionNode(s) {
  var code = s.uiOutValue;
  var glyph = (code >= 0 && code <= 5 && code === Math.floor(code))
                  ? CatImg(CAT_REACTION_GLYPHS[code])
                  : CatText("?");
  return CatOneRow([
    {className: "textb", width: 40, nodes: [CatText(CatOutputName(s.uiOutLineNumber))]},
    {nodes: [CatText("\u00a0\u2192")]},
    {nodes: [CatText(" "), glyph]}]);
}

function CatGsmNode(s) {
  if (!s.PhoneId || !s.GsmAction) return null;
  if (!(s.PhoneId >= 1 && s.PhoneId <= 3)) return null;
  var phone = ArgText(PhoneArr[s.PhoneId - 1]);
  if (CheckPhoneValidity(phone) != 1) return null;
  var frag = document.createDocumentFragment();
  frag.appendChild(s.GsmAction === 1 ? CatImg("sms.jpg", 20, "SMS") : CatText("?"));
  frag.appendChild(CatText(" "));
  frag.appendChild(MakeSpan("text", phone));
  return frag;
}

function CatStateText(s) {
  if (s.bEnabled === 1) return "ON";
  if (s.bEnabled === 0) return "OFF";
  if (s.bEnabled === 2) {
    if (s.eCatType === "K") return "RAISED";
    if (s.eCatType === "P") return "DELAYED";
  }
  return "???";
}

// A ping slot's counter packs two 8-bit counts: answered pings in bits 8-15,
// unanswered ones in bits 0-7.
function CatCountBlock(count, background) {
  var block = document.createElement("div");
  block.style.background = background;
  block.style.color = "#ffffff";
  block.style.padding = "1px 4px";
  block.appendChild(CatText(String(count)));
  return block;
}

function CatPingCounterNode(cnt) {
  var frag = document.createDocumentFragment();
  frag.appendChild(CatCountBlock((cnt >> 8) & 0xff, "#39b54a"));
  frag.appendChild(CatCountBlock(cnt & 0xff, "#9e0b0f"));
  return frag;
}

function CatCounterNode(s) {
  if (s.eCatType === "P") return CatPingCounterNode(s.cnt);
  return CatText(String(s.cnt));
}

function CatActionLink(id, picture, title, slot, action) {
  var a = document.createElement("a");
  a.id = id;
  a.href = "#";
  a.title = title;
  a.onclick = function () {
    JsCAT_I_Action(slot, action);
    return false;
  };
  a.appendChild(CatImg(picture, 0, title));
  return a;
}

function CatActionsNode(n) {
  var frag = document.createDocumentFragment();
  var edit = document.createElement("a");
  edit.id = "CAT_EDIT_" + n;
  edit.href = "#";
  edit.title = "Изменить";
  edit.onclick = function () {
    JsEditCAT(n);
    return false;
  };
  edit.appendChild(CatImg("setup.gif", 0, "Изменить"));
  frag.appendChild(edit);
  frag.appendChild(CatText(" "));
  frag.appendChild(CatActionLink("CAT_ONOFF_" + n, "onoff.gif", "ON / OFF", n, 3));
  frag.appendChild(CatText(" "));
  frag.appendChild(CatActionLink("CAT_DEL_" + n, "del.gif", "Удалить", n, 2));
  return frag;
}

var CAT_ROW_CELLS = ["CAT_TD_EVT_", "CAT_TD_ACT_", "CAT_TD_GSM_ACT_", "CAT_TD_STS_",
                     "CAT_TD_CNT_", "CAT_TD_BUT_"];

function CatDrawRow(n) {
  var s = cat[n - 1];
  var event = CatEventNode(s);
  if (!event) {
    for (var i = 0; i < CAT_ROW_CELLS.length; i++) ReplaceContent(CAT_ROW_CELLS[i] + n, null);
    return;
  }
  ReplaceContent("CAT_TD_EVT_" + n, event);
  ReplaceContent("CAT_TD_ACT_" + n, CatReactionNode(s));
  ReplaceContent("CAT_TD_GSM_ACT_" + n, CatGsmNode(s));
  SetText("CAT_TD_STS_" + n, CatStateText(s));
  ReplaceContent("CAT_TD_CNT_" + n, CatCounterNode(s));
  ReplaceContent("CAT_TD_BUT_" + n, CatActionsNode(n));
}

// ---------------------------------------------------------------------------
// User actions on the table.
// ---------------------------------------------------------------------------
function JsCAT_I_Action(idx, action) {
  var n = Number(idx);
  if (!CatIsSlotNumber(n)) return;
  var a = Number(action);
  if (a === 3) {
    if (cat[n - 1].bEnabled === 0) {
      if (confirm("Включить (ON) CAT событие (ID:" + n + ")?")) {
        SendPageCommand("ICAT," + n + ",1");
      }
    } else {
      if (confirm("Выключить (OFF) CAT событие (ID:" + n + ")?")) {
        SendPageCommand("ICAT," + n + ",0");
      }
    }
  } else if (a === 2) {
    if (confirm("Удалить CAT событие (ID:" + n + ")?")) {
      // The row keeps its drawing until the module's table is drawn again.
      cat[n - 1] = new CatcherObject();
      SendPageCommand("ICAT," + n + ",2");
    }
  }
}

function JsCAT_ALL_Action(action) {
  var a = Number(action);
  var question;
  if (a === 0) question = "Выключить все CAT события?";
  else if (a === 1) question = "Включить все CAT события?";
  else return;
  if (confirm(question)) SendPageCommand("ACAT," + a);
}

function RequestCAT_Update() {
  SendPageCommand("UCT");
}

function RequestCAC_Update() {
  SendPageCommand("UCA");
}

// ---------------------------------------------------------------------------
// New-event form.
// ---------------------------------------------------------------------------
// A slot the module reported with a definition.
function CatSlotUsed(n) {
  var kind = cat[n - 1].eCatType;
  return kind === "L" || kind === "T" || kind === "K" || kind === "P";
}

// One line naming what a slot does, for the question before it is replaced.
function CatSummary(n) {
  var s = cat[n - 1];
  var what;
  switch (s.eCatType) {
    case "L":
      what = "входная линия " + CatLineName(s.uiInLine);
      break;
    case "T":
      what = "таймер " + CatNumberText(s.timer) + " сек";
      break;
    case "K":
      what = "датчик температуры TMP_" + CatNumberText(s.uiInLine) + " " +
             ArgText(s.LineEvtType) + " " + CatNumberText(s.timer) + " \u00b0C";
      break;
    case "P":
      what = "PING " + ArgText(s.uiExtraParam) + " / " + CatNumberText(s.timer) + " мин";
      break;
    default:
      return "";
  }
  return what + " \u2192 " + CatOutputName(s.uiOutLineNumber) +
         (s.bEnabled === 1 ? " (ON)" : " (OFF)");
}

// Marks the ids in use and selects `selected`.
function CatFillIdList(selected) {
  var list = document.getElementById('FORM_CAT_ID');
  if (!list) return;
  for (var i = 0; i < list.options.length; i++) {
    var n = i + 1;
    list.options[i].text = "ID: " + n + (CatSlotUsed(n) ? " (занят)" : "");
  }
  if (CatIsSlotNumber(selected)) list.selectedIndex = selected - 1;
}

function CatFirstFreeSlot() {
  for (var n = 1; n <= CAT_ARRAY_SIZE; n++) {
    if (!CatSlotUsed(n)) return n;
  }
  return 1;
}

// The slot the form was opened to change; 0 for a new one.
var cat_editing = 0;
// The form holds a slot's definition: a new event must not start from it.
var cat_form_from_edit = false;

function CatOpenForm(title, button) {
  var heading = document.getElementById('NCAT_TITLE');
  if (heading) heading.textContent = title;
  var add = document.getElementById('NCAT_ADD_BUTTON');
  if (add) add.value = button;
  DisplayDIVFull('DIV_NCAT', 1);
  var box = document.getElementById('NCAT_BOX');
  if (box && box.scrollIntoView) box.scrollIntoView({block: "nearest"});
}

// A new event starts from the form as the page first shows it, not from a slot edited before.
function CatClearForm() {
  var form = document.getElementById('DIV_NCAT');
  if (!form) return;
  var inputs = form.getElementsByTagName('input');
  for (var i = 0; i < inputs.length; i++) {
    if (inputs[i].type === "radio") inputs[i].checked = inputs[i].defaultChecked;
    else if (inputs[i].type === "text") inputs[i].value = inputs[i].defaultValue;
  }
  var lists = form.getElementsByTagName('select');
  for (var k = 0; k < lists.length; k++) {
    var chosen = 0;
    for (var j = 0; j < lists[k].options.length; j++) {
      if (lists[k].options[j].defaultSelected) chosen = j;
    }
    if (lists[k].options.length > 0) lists[k].selectedIndex = chosen;
  }
  CatFun_ChangeCatType();
}

// A draft of a new event survives a cancel; a slot that was opened for a change does not
// become the next new event.
function JsAddNewCAT() {
  cat_editing = 0;
  if (cat_form_from_edit) CatClearForm();
  cat_form_from_edit = false;
  CatFillIdList(CatFirstFreeSlot());
  CatOpenForm("НОВОЕ CAT СОБЫТИЕ:", "Добавить");
}

function CatSetRadio(name, value) {
  var buttons = document.getElementsByName(name);
  for (var i = 0; i < buttons.length; i++) buttons[i].checked = String(buttons[i].value) === String(value);
}

function CatSetSelect(id, value) {
  var list = document.getElementById(id);
  if (!list) return;
  for (var i = 0; i < list.options.length; i++) {
    if (String(list.options[i].value) === String(value)) {
      list.selectedIndex = i;
      return;
    }
  }
}

function CatSetValue(id, value) {
  var el = document.getElementById(id);
  if (el) el.value = String(value);
}

// Opens the form with the definition of slot n, to change it.
function JsEditCAT(idx) {
  var n = Number(idx);
  if (!CatIsSlotNumber(n) || !CatSlotUsed(n)) return;
  var s = cat[n - 1];
  var kind = {L: 1, T: 2, K: 3, P: 4}[s.eCatType];
  CatSetRadio('FORM_CAT_TYPE', kind);
  CatFun_ChangeCatType();
  if (kind === 1) {
    CatSetSelect('FORM_CAT_INIO_LINE', s.uiInLine);
    CatSetRadio('FORM_CAT_IN_TRANZ', s.LineEvtType);
  } else if (kind === 2) {
    CatSetValue('FORM_CAT_TRM_VAL', s.timer);
  } else if (kind === 3) {
    CatSetSelect('FORM_CAT_TEMPSENS_LINE', s.uiInLine);
    CatSetSelect('FORM_CAT_TEMPSENS_COND', s.LineEvtType === ">" ? 1 : -1);
    CatSetValue('FORM_CAT_TEMPSENS_VAL', s.timer);
  } else {
    CatSetValue('FORM_CAT_PING_PERIOD', s.timer);
    CatSetValue('FORM_CAT_PING_IP', ArgText(s.uiExtraParam));
  }
  CatSetSelect('FORM_CAT_OUT_LINE', s.uiOutLineNumber);
  CatSetRadio('FORM_CAT_OUT_TRANZ', s.uiOutValue);
  if (kind !== 2) {
    CatSetSelect('FORM_CAT_GSM_ACT', s.GsmAction);
    CatSetSelect('FORM_CAT_GSM_PHN', s.PhoneId);
  }
  cat_editing = n;
  cat_form_from_edit = true;
  CatFillIdList(n);
  CatOpenForm("CAT СОБЫТИЕ ID:" + n + ":", "Сохранить");
}

function CloseCatDIV() {
  cat_editing = 0;
  DisplayDIVFull('DIV_NCAT', 0);
}

function CheckRadio(name) {
  var buttons = document.getElementsByName(name);
  for (var i = 0; i < buttons.length; i++) {
    if (buttons[i].checked) return buttons[i].value;
  }
  return -1;
}

function CheckSelect(id) {
  var list = document.getElementById(id);
  if (!list || list.selectedIndex < 0) return -1;
  return list.options[list.selectedIndex].value;
}

// Decimal only: no blanks, hexadecimal or words, so a number typed into the
// form cannot carry anything else into the module command.
function isNumeric(n) {
  var text = ArgText(n);
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(text)) return false;
  return isFinite(parseFloat(text));
}

function CatNumberIn(text, low, high) {
  if (!isNumeric(text)) return false;
  var v = parseFloat(text);
  return v >= low && v <= high;
}

var CAT_KIND_BLOCKS = ["DIV_CAT_IN_IO", "DIV_CAT_TMR", "DIV_CAT_TEMPSENS", "DIV_CAT_PING"];

function CatSelectIndex(id, index, enabled) {
  var list = document.getElementById(id);
  if (!list) return;
  list.disabled = !enabled;
  if (index < list.options.length) list.selectedIndex = index;
  else if (list.options.length > 0) list.selectedIndex = 0;
}

function CatFun_ChangeCatType() {
  var kind = Number(CheckRadio('FORM_CAT_TYPE'));
  for (var i = 0; i < CAT_KIND_BLOCKS.length; i++) {
    DisplayDIV(CAT_KIND_BLOCKS[i], (kind === i + 1) ? 1 : 0);
  }
  DisplayDIV('DIV_CAT_REACTION', (kind >= 1 && kind <= 4) ? 1 : 0);
  // A timer has no event to report, so it offers no SMS.
  if (kind === 2) {
    CatSelectIndex('FORM_CAT_GSM_ACT', 0, false);
    CatSelectIndex('FORM_CAT_GSM_PHN', 0, false);
  } else {
    CatSelectIndex('FORM_CAT_GSM_ACT', 1, true);
    CatSelectIndex('FORM_CAT_GSM_PHN', 1, true);
  }
}

function UpdateGSM_ACT_Phones() {
  var list = document.getElementById('FORM_CAT_GSM_PHN');
  if (!list) return;
  while (list.options.length > 0) list.remove(0);
  list.add(new Option("Не выбрано", "0"));
  for (var i = 0; i < 3; i++) {
    var phone = ArgText(PhoneArr[i]);
    if (CheckPhoneValidity(phone) == 1) {
      list.add(new Option("PHN_" + (i + 1) + ": " + phone, String(i + 1)));
    }
  }
  list.selectedIndex = 0;
}

function CatValue(id) {
  var el = document.getElementById(id);
  return el ? el.value : "";
}

function AddCat() {
  var kind = Number(CheckRadio('FORM_CAT_TYPE'));
  var id = Number(CheckSelect('FORM_CAT_ID'));

  if (!(kind >= 1 && kind <= 4)) {
    alert("Укажите, пожалуйста, тип события CAT");
    return;
  }
  if (!CatIsSlotNumber(id)) {
    alert("Укажите, пожалуйста, ID события CAT");
    return;
  }
  // A reaction the user set up is never lost without a word.
  if (CatSlotUsed(id) && id !== cat_editing &&
      !confirm("CAT событие ID:" + id + " уже задано:\n" + CatSummary(id) +
               "\nЗаменить его новым?")) {
    return;
  }
  var transition = CheckRadio('FORM_CAT_IN_TRANZ');
  var line = CheckSelect('FORM_CAT_INIO_LINE');
  var period = CatValue('FORM_CAT_TRM_VAL');
  var sensor = CheckSelect('FORM_CAT_TEMPSENS_LINE');
  var threshold = CatValue('FORM_CAT_TEMPSENS_VAL');
  var ping_period = CatValue('FORM_CAT_PING_PERIOD');
  var ip = CatValue('FORM_CAT_PING_IP');
  if (kind === 1) {
    if (transition == -1) {
      alert("Укажите, пожалуйста, тип события на входной линии");
      return;
    }
    if (line == -1) {
      alert("Укажите, пожалуйста, номер входной линии");
      return;
    }
  }
  if (kind === 2 && !CatNumberIn(period, 1, 15000)) {
    alert("Укажите, пожалуйста, корректный период таймера\nДопустимые значения: от 1 до 15000 сек");
    return;
  }
  if (kind === 3) {
    if (sensor == -1) {
      alert("Укажите, пожалуйста, номер датчика температуры");
      return;
    }
    if (!CatNumberIn(threshold, -100, 150)) {
      alert("Укажите, пожалуйста, корректный температурный порог\n" +
            "Допустимые значения: от -100 С до +150 С");
      return;
    }
  }
  if (kind === 4) {
    if (!CatNumberIn(ping_period, 1, 600)) {
      alert("Укажите, пожалуйста, корректный период PING запроса\n" +
            "Допустимые значения: от 1 до 600 мин");
      return;
    }
    if (!CheckDotString(ip, 3)) {
      alert("IP адрес указан некорректно");
      return;
    }
  }
  var relay = CheckSelect('FORM_CAT_OUT_LINE');
  if (relay == -1) {
    alert("Укажите, пожалуйста, номер реле");
    return;
  }
  var reaction = CheckRadio('FORM_CAT_OUT_TRANZ');
  if (reaction == -1) {
    alert("Укажите, пожалуйста, тип события для реле");
    return;
  }
  // A pulse lasts a second; a shorter period would overlap the next one.
  if (kind === 2 && reaction >= 3 && reaction <= 5 && parseFloat(period) < 5) {
    alert("Для импульсного выходного сигнала период таймера должен быть не менее 5 сек");
    return;
  }

  var gsm = CheckSelect('FORM_CAT_GSM_ACT');
  var phone = CheckSelect('FORM_CAT_GSM_PHN');
  if (!(Number(gsm) > 0) || !(Number(phone) > 0)) {
    gsm = 0;
    phone = 0;
  }

  var definition = id + ",SET";
  if (kind === 1) {
    definition += ",L," + line + "," + transition;
  } else if (kind === 2) {
    definition += ",T," + period;
  } else if (kind === 3) {
    var cond = (Number(CheckSelect('FORM_CAT_TEMPSENS_COND')) === 1) ? ">" : "<";
    definition += ",K," + sensor + "," + cond + "," + threshold;
  } else {
    definition += ",P," + ip + "," + ping_period;
  }
  definition += "," + relay + "," + reaction + "," + gsm + "," + phone;
  SendPageCommand("NCAT," + definition);
  CloseCatDIV();
}
