// The fleet page: every module of the server's configuration in one table, kept current over
// one WebSocket. The server sends all rows when the page says hello, then the rows that changed;
// the page only draws. A click on a module's name opens its own main page on the same session.
(function () {
  "use strict";

  var TAB_KEY = "tavro.tab";
  var rows = {};          // name → the latest row from the server
  var order = [];         // names in the server's order
  var sortKey = "name";
  var sortDown = false;
  var operator = false;
  var socket = null;
  var skew = 0;           // server clock minus ours, for "last seen"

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

  function Text(value) {
    return value === null || value === undefined ? "—" : String(value);
  }

  function Ago(ms) {
    if (!ms) return "never";
    var seconds = Math.max(0, Math.round((Date.now() + skew - ms) / 1000));
    if (seconds < 60) return seconds + " s ago";
    if (seconds < 3600) return Math.floor(seconds / 60) + " min ago";
    return new Date(ms).toLocaleString();
  }

  function OnOff(list, on, off) {
    if (!list) return "—";
    return list.map(function (v) { return v ? on : off; }).join(" ");
  }

  // Each column's heading, which a narrow screen shows beside the value in the module's card.
  var labels = {};
  document.querySelectorAll("#fleet th").forEach(function (th) {
    labels[th.dataset.key] = th.textContent;
  });

  function Cell(tr, key, text, className) {
    var td = document.createElement("td");
    td.dataset.key = key;
    td.dataset.label = labels[key] || "";
    td.textContent = text;
    if (className) td.className = className;
    tr.appendChild(td);
    return td;
  }

  function Temperature(row, i) {
    var t = row.temperatures ? row.temperatures[i] : null;
    if (t === null || t === undefined) return "—";
    return t === "n/a" ? "n/a" : t.toFixed(1) + " °C";
  }

  function Draw(row) {
    var tr = document.getElementById("row-" + row.name);
    if (!tr) {
      tr = document.createElement("tr");
      tr.id = "row-" + row.name;
    }
    tr.className = row.state;
    tr.textContent = "";
    var nameCell = document.createElement("td");
    nameCell.dataset.key = "name";
    var link = document.createElement("a");
    link.className = "module";
    link.textContent = row.name;
    link.id = "open-" + row.name;
    link.addEventListener("click", function () { Open(row.name); });
    nameCell.appendChild(link);
    tr.appendChild(nameCell);
    Cell(tr, "address", row.address);
    Cell(tr, "state", row.state, "state");
    Cell(tr, "last_seen", Ago(row.last_seen));
    Cell(tr, "clock", Text(row.clock));
    for (var i = 0; i < 3; i++) Cell(tr, "t" + (i + 1), Temperature(row, i));
    var relays = Cell(tr, "relays", row.relays ? "" : "—");
    if (row.relays) {
      row.relays.forEach(function (on, index) {
        var button = document.createElement("button");
        button.className = "relay" + (on ? " on" : "");
        button.id = "relay-" + row.name + "-" + (index + 1);
        button.textContent = (index + 1) + ": " + (on ? "on" : "off");
        button.disabled = !operator || row.state !== "online";
        button.title = operator ? "Switch relay " + (index + 1) : "Viewers switch nothing";
        button.addEventListener("click", function () {
          Post({ relay: { module: row.name, relay: index + 1, on: !on } });
        });
        relays.appendChild(button);
      });
    }
    Cell(tr, "inputs", OnOff(row.inputs, "1", "0"));
    Cell(tr, "circuits", row.circuits ? row.circuits.join(" ") : "—");
    Cell(tr, "gsm", row.gsm === null || row.gsm === undefined ? "—"
                                                              : row.gsm + " / " + row.gprs);
    Cell(tr, "error", Text(row.error), row.error ? "error" : "");
    return tr;
  }

  function SortValue(row, key) {
    if (key === "t1" || key === "t2" || key === "t3") {
      var t = row.temperatures ? row.temperatures[Number(key[1]) - 1] : null;
      return typeof t === "number" ? t : -1e9;
    }
    var v = row[key];
    if (Array.isArray(v)) return v.join(",");
    return v === null || v === undefined ? "" : v;
  }

  function Matches(row, filter) {
    if (!filter) return true;
    var text = [row.name, row.address, row.state, row.clock || "", row.error || ""]
      .join(" ").toLowerCase();
    return filter.split(/\s+/).every(function (word) { return text.indexOf(word) >= 0; });
  }

  function Render() {
    var filter = document.getElementById("filter").value.trim().toLowerCase();
    var names = order.slice();
    names.sort(function (a, b) {
      var x = SortValue(rows[a], sortKey), y = SortValue(rows[b], sortKey);
      var c = x < y ? -1 : x > y ? 1 : 0;
      return sortDown ? -c : c;
    });
    var body = document.getElementById("rows");
    var online = 0;
    names.forEach(function (name) {
      var row = rows[name];
      if (row.state === "online") online++;
      var tr = Draw(row);
      tr.hidden = !Matches(row, filter);
      body.appendChild(tr);  // moves it into its sorted place
    });
    document.getElementById("summary").textContent =
      online + " of " + order.length + " online" + (operator ? "" : " · viewer");
    Array.prototype.forEach.call(document.querySelectorAll("th"), function (th) {
      th.classList.toggle("sorted", th.dataset.key === sortKey);
      th.classList.toggle("down", th.dataset.key === sortKey && sortDown);
    });
  }

  function Take(message) {
    if (typeof message.alert === "string") {
      window.alert(message.alert);
      return;
    }
    if (typeof message.load === "string") {
      window.location.assign(message.load);
      return;
    }
    if (!message.fleet) return;
    if (typeof message.role === "string") operator = message.role === "operator";
    if (typeof message.fleet.now === "number") skew = message.fleet.now - Date.now();
    message.fleet.rows.forEach(function (row) {
      if (!rows[row.name]) order.push(row.name);
      rows[row.name] = row;
    });
    Render();
  }

  function Post(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function Open(name) {
    Post({ open: name });
  }

  function Connect() {
    var scheme = window.location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + window.location.host + "/ws");
    socket.onopen = function () { Post({ hello: { tab: TabId(), page: "fleet" } }); };
    socket.onmessage = function (event) {
      try {
        Take(JSON.parse(event.data));
      } catch (e) {
        // A message the page does not understand changes nothing.
      }
    };
    socket.onclose = function () {
      document.getElementById("summary").textContent = "server unreachable; retrying…";
      // A login that has ended leads to the login page; a server that restarts is waited for.
      window.setTimeout(function () {
        window.fetch("/fleet.js", { cache: "no-store" }).then(function (answer) {
          if (answer.status === 401) {
            window.location.assign("/login");
          } else {
            Connect();
          }
        }, function () { Connect(); });
      }, 2000);
    };
  }

  document.getElementById("filter").addEventListener("input", Render);
  Array.prototype.forEach.call(document.querySelectorAll("th"), function (th) {
    th.addEventListener("click", function () {
      sortDown = th.dataset.key === sortKey ? !sortDown : false;
      sortKey = th.dataset.key;
      Render();
    });
  });
  // The log-out button matters only where logins are on; the server answers it only then.
  document.getElementById("log_out").hidden = window.location.protocol !== "https:";
  window.setInterval(function () {
    Array.prototype.forEach.call(document.querySelectorAll("td[data-key=last_seen]"), function (td) {
      var name = td.parentNode.id.substring(4);
      if (rows[name]) td.textContent = Ago(rows[name].last_seen);
    });
  }, 1000);
  Connect();
})();
