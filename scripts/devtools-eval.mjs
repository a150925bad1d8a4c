// Evaluates a script in the page of a running Tavro over the DevTools port and prints the value.
//   node --experimental-websocket scripts/devtools-eval.mjs PORT 'document.title'
// Start Tavro with QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:PORT. Loopback only.
const [port, expression] = process.argv.slice(2);
const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
const page = targets.find((t) => t.type === 'page');
const socket = new WebSocket(page.webSocketDebuggerUrl);
await new Promise((resolve) => socket.addEventListener('open', resolve));
socket.send(JSON.stringify({
  id: 1, method: 'Runtime.evaluate',
  params: { expression, returnByValue: true, awaitPromise: true },
}));
socket.addEventListener('message', (event) => {
  const reply = JSON.parse(event.data);
  if (reply.id !== 1) return;
  const result = reply.result && reply.result.result;
  console.log(result && 'value' in result ? JSON.stringify(result.value) : JSON.stringify(reply));
  socket.close();
  process.exit(0);
});
