// The host of the pages when a browser shows them (tavroctl serve): one WebSocket to the server
// carries the page commands up and the program's page calls down, as the window's view does with
// its "app:" addresses and scripts. Added by the server to every page it serves, just before the
// body ends, so that it is in place before the page's load handler runs.
(function () {
  "use strict";

  var TAB_KEY = "tavro.tab";
  var CONNECTING_KEY = "tavro.connecting";
  var RECENT_KEY = "tavro.recent";
  var SERIALS_KEY = "tavro.serials";
  var MOST_RECENT = 10;

  var mainPage = window.location.pathname === "/main";
  var socket = null;
  var ready = false;       // the socket is open and the server knows the tab
  var loaded = false;      // the document's load handler has run
  var leaving = false;     // a page of the program replaces this one
  var commands = [];       // commands sent before the socket was ready
  var received = [];       // messages that came before the document had loaded

  function TabId() {
    var id = window.sessionStorage.getItem(TAB_KEY);
    if (!id) {
      var bytes = new Uint8Array(16);
      window.crypto.getRandomValues(bytes);
      id = Array.prototype.map.call(bytes, function (b) {
        return ("0" + b.toString(16)).slice(-2);
      }).join("");
      window.sessionStorage.setItem(TAB_KEY, id);
    }
    return id;
  }

  function RecentAddresses() {
    try {
      var list = JSON.parse(window.localStorage.getItem(RECENT_KEY) || "[]");
      return Array.isArray(list) ? list.filter(function (a) { return typeof a === "string"; }) : [];
    } catch (e) {
      return [];
    }
  }

  function Remember(address) {
    var list = RecentAddresses().filter(function (a) { return a !== address; });
    list.unshift(address);
    window.localStorage.setItem(RECENT_KEY, JSON.stringify(list.slice(0, MOST_RECENT)));
  }

  function Serials() {
    try {
      var serials = JSON.parse(window.localStorage.getItem(SERIALS_KEY) || "{}");
      return serials && typeof serials === "object" ? serials : {};
    } catch (e) {
      return {};
    }
  }

  // The serial number the main page shows, kept for the address this tab connected to, so
  // that the connect page can name the modules it offers.
  function RememberSerial() {
    var address = window.sessionStorage.getItem(CONNECTING_KEY);
    var shown = document.getElementById("SN_web");
    if (!address || !shown) return;
    var serial = shown.textContent.trim();
    if (serial === "" || serial === "—") return;
    var serials = Serials();
    if (serials[address] === serial) return;
    serials[address] = serial;
    window.localStorage.setItem(SERIALS_KEY, JSON.stringify(serials));
  }

  function Post(message) {
    socket.send(JSON.stringify(message));
  }

  function SendCommand(cmd) {
    cmd = String(cmd);
    if (cmd.indexOf("CON,") === 0) {
      window.sessionStorage.setItem(CONNECTING_KEY, cmd.substring(4));
    }
    if (ready) {
      Post({ command: cmd });
    } else {
      commands.push(cmd);
    }
  }

  // The page calls of one message run in one task, in order, each whatever became of the one
  // before; the server hears when one could not be made.
  function CallFunctions(calls) {
    var failed = false;
    for (var i = 0; i < calls.length; i++) {
      var f = window[calls[i][0]];
      if (typeof f !== "function") {
        failed = true;
        continue;
      }
      try {
        f.apply(window, calls[i][1]);
      } catch (e) {
        failed = true;
      }
    }
    if (failed && ready) Post({ failed: true });
  }

  function Handle(message) {
    if (message.calls) {
      CallFunctions(message.calls);
      if (mainPage) RememberSerial();
    } else if (typeof message.load === "string") {
      if (message.load === "/main") {
        var address = window.sessionStorage.getItem(CONNECTING_KEY);
        if (address) Remember(address);
      }
      leaving = true;
      window.location.replace(message.load);
    } else if (typeof message.alert === "string") {
      // A refused command leaves nothing waiting behind it: no cover, no pending question.
      if (message.refused) UndoWaits();
      window.alert(message.alert);
    } else if (typeof message.answer === "string") {
      ShowAnswer(message.answer);
    } else if (typeof message.module === "string") {
      // The module this tab shows, so that it finds its session again after a lost server.
      window.sessionStorage.setItem(CONNECTING_KEY, message.module);
    } else if (message.role === "viewer") {
      ShowViewerRole();
    } else if (message.resume === true) {
      // The server was restarted and has opened this tab's module again: the page stays, its
      // forms await the module's settings, and it asks for the table as it does at its load.
      if (typeof window.AwaitFreshSettings === "function") window.AwaitFreshSettings();
      if (typeof window.RequestCAT_Update === "function") window.RequestCAT_Update();
      if (typeof window.RequestCAC_Update === "function") window.RequestCAC_Update();
    }
  }

  function UndoWaits() {
    if (typeof window.DisplayUpdateDIV === "function") window.DisplayUpdateDIV("0");
    if (typeof window.reset_offer_pending !== "undefined") window.reset_offer_pending = false;
  }

  // A viewer sees the module and changes nothing: the controls that would change it are hidden
  // or made inert (styles.css, under .tavro_viewer), and a note says why.
  function ShowViewerRole() {
    var root = document.documentElement;
    if (root.classList.contains("tavro_viewer")) return;
    root.classList.add("tavro_viewer");
    var note = document.createElement("div");
    note.id = "tavro_viewer_note";
    note.className = "tavro_note";
    note.textContent = "Вы вошли как наблюдатель: значения модуля видны, изменять их нельзя.";
    document.body.insertBefore(note, document.body.firstChild);
  }

  // The server, not the module, is out of reach: the page says so and keeps trying; once the
  // server answers again the tab finds its session, or a new one of its module, and is filled
  // again in the same document.
  var serverLost = false;
  var retryDelay = 500;
  function ShowServerLost(lost) {
    serverLost = lost;
    var note = document.getElementById("tavro_server_note");
    if (!lost) {
      if (note) note.parentNode.removeChild(note);
      return;
    }
    if (!note && document.body) {
      note = document.createElement("div");
      note.id = "tavro_server_note";
      note.className = "tavro_note tavro_note_alarm";
      note.setAttribute("role", "status");
      note.textContent = "Нет связи с сервером Tavro. Повторное подключение…";
      document.body.insertBefore(note, document.body.firstChild);
    }
  }

  // The module's answer to a command typed into the terminal, under the terminal's field: the
  // window shows it in its traffic console, which a browser does not have.
  var MOST_ANSWERS = 8;
  function ShowAnswer(line) {
    var field = document.getElementById("NX_TEXT_TO_BE_SENT");
    if (!field) return;
    var list = document.getElementById("tavro_terminal_answers");
    if (!list) {
      list = document.createElement("div");
      list.id = "tavro_terminal_answers";
      list.className = field.parentNode.className;
      list.style.fontFamily = "monospace";
      list.style.whiteSpace = "pre-wrap";
      field.parentNode.parentNode.insertBefore(list, field.parentNode.nextSibling);
    }
    var row = document.createElement("div");
    row.textContent = line;
    list.appendChild(row);
    while (list.childNodes.length > MOST_ANSWERS) list.removeChild(list.firstChild);
  }

  function Open() {
    var scheme = window.location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + window.location.host + "/ws");
    socket.onopen = function () {
      var hello = { tab: TabId(), page: mainPage ? "main" : "connect" };
      var module = window.sessionStorage.getItem(CONNECTING_KEY);
      if (mainPage && module) hello.module = module;
      Post({ hello: hello });
      ready = true;
      retryDelay = 500;
      if (serverLost) ShowServerLost(false);
      while (commands.length > 0) Post({ command: commands.shift() });
    };
    socket.onmessage = function (event) {
      var message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (loaded) {
        Handle(message);
      } else {
        received.push(message);
      }
    };
    socket.onclose = function () {
      ready = false;
      if (leaving) return;
      // A connect under way on the connect page has lost its answer with the server.
      if (!mainPage && typeof window.BadConnect === "function" &&
          document.getElementById("con_button") &&
          document.getElementById("con_button").disabled) {
        window.BadConnect("нет связи с сервером Tavro");
      }
      ShowServerLost(true);
      window.setTimeout(Open, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 5000);
    };
  }

  window.SendPageCommand = SendCommand;
  window.addEventListener("pagehide", function () { leaving = true; });
  window.addEventListener("load", function () {
    loaded = true;
    if (!mainPage && typeof window.SetRecentAddresses === "function") {
      var recent = RecentAddresses();
      window.SetRecentAddresses.apply(window, recent);
      var serials = Serials();
      if (typeof window.SetRecentSerials === "function") {
        window.SetRecentSerials.apply(window, recent.map(function (a) {
          return typeof serials[a] === "string" ? serials[a] : "";
        }));
      }
    }
    while (received.length > 0) Handle(received.shift());
  });
  Open();
})();
