// Applies the runtime's edit batches to the page and reports events back.
// Text is only ever set as text (createTextNode, nodeValue, setAttribute).
(function () {
  "use strict";

  const mount = document.getElementById("main");
  const nodes = new Map([[1, mount]]);  // runtime id -> DOM node
  const ids = new WeakMap([[mount, 1]]); // DOM node -> runtime id
  const listening = new Map();           // runtime id -> Set of event kinds

  function forget(node) {
    const id = ids.get(node);
    if (id !== undefined) {
      nodes.delete(id);
      listening.delete(id);
    }
    for (const child of node.childNodes) forget(child);
  }

  function remember(id, node) {
    nodes.set(id, node);
    ids.set(node, id);
  }

  // The stylesheet link of the root belongs in the document head.
  function isHeadLink(node, parent) {
    return parent === mount && node.nodeType === 1 && node.localName === "link";
  }

  function setProperty(node, name, value) {
    if (name === "value") {
      if (node.value !== value) node.value = value;
      if (node.localName === "select" && !Array.from(node.options).some((o) => o.value === value)) {
        node.selectedIndex = -1;
      }
    } else if (name === "checked" || name === "selected") {
      node[name] = value === "true";
    }
  }

  function applyOne(e) {
    switch (e.op) {
      case "element":
        remember(e.id, e.ns ? document.createElementNS(e.ns, e.tag) : document.createElement(e.tag));
        return;
      case "text":
        remember(e.id, document.createTextNode(e.text));
        return;
    }
    const node = nodes.get(e.id);
    if (!node) return;
    switch (e.op) {
      case "insert": {
        const parent = nodes.get(e.parent);
        if (!parent) return;
        if (isHeadLink(node, parent)) {
          document.head.appendChild(node);
          return;
        }
        const before = e.before ? nodes.get(e.before) : null;
        parent.insertBefore(node, before && before.parentNode === parent ? before : null);
        return;
      }
      case "remove":
        if (node.parentNode) node.parentNode.removeChild(node);
        forget(node);
        return;
      case "attr":
        node.setAttribute(e.name, e.value);
        return;
      case "unattr":
        node.removeAttribute(e.name);
        return;
      case "prop":
        setProperty(node, e.name, e.value);
        return;
      case "settext":
        node.nodeValue = e.text;
        return;
      case "listen": {
        let kinds = listening.get(e.id);
        if (!kinds) listening.set(e.id, (kinds = new Set()));
        kinds.add(e.kind);
        return;
      }
      case "unlisten": {
        const kinds = listening.get(e.id);
        if (kinds) kinds.delete(e.kind);
        return;
      }
    }
  }

  function apply(batch) {
    for (const e of batch) applyOne(e);
  }

  function nearestRuntimeNode(node) {
    for (let n = node; n; n = n.parentNode) {
      const id = ids.get(n);
      if (id !== undefined) return n;
    }
    return null;
  }

  function anyListener(node, kind) {
    for (let n = node; n; n = n.parentNode) {
      const kinds = listening.get(ids.get(n));
      if (kinds && kinds.has(kind)) return true;
      if (n === mount) break;
    }
    return false;
  }

  function liveValue(node) {
    if (node.localName === "input" && (node.type === "checkbox" || node.type === "radio")) {
      return String(node.checked);
    }
    return node.value === undefined || node.value === null ? "" : String(node.value);
  }

  function send(message) {
    const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kv;
    if (bridge) bridge.postMessage(JSON.stringify(message));
  }

  for (const kind of ["click", "input", "change"]) {
    mount.addEventListener(kind, (event) => {
      const target = nearestRuntimeNode(event.target);
      if (!target || target === mount || !anyListener(target, kind)) return;
      send({ id: ids.get(target), kind: kind, value: kind === "click" ? "" : liveValue(target) });
    });
  }

  // An image that cannot be shown (a missing or refused file) is marked, so
  // the stylesheet can say so in its place; a later load clears the mark.
  mount.addEventListener("error", (event) => {
    if (event.target.localName === "img") event.target.setAttribute("data-unshown", "");
  }, true);
  mount.addEventListener("load", (event) => {
    if (event.target.localName === "img") event.target.removeAttribute("data-unshown");
  }, true);

  window.kv = { apply: apply };
})();
