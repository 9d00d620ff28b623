// Applies the runtime's edit batches to the page and reports events back.
// Text is only ever set as text (createTextNode, nodeValue, setAttribute).
(function () {
  "use strict";

  const mount = document.getElementById("main");
  let nodes = [];                    // runtime id -> DOM node (ids are dense)
  let ids = new WeakMap();           // DOM node -> runtime id
  let listening = new Map();         // runtime id -> Set of event kinds
  let headNodes = new Set();         // what we put into the document head
  nodes[1] = mount;
  ids.set(mount, 1);

  function forget(node) {
    const id = ids.get(node);
    if (id !== undefined) {
      nodes[id] = undefined;
      if (nodes[id + 1] === node) nodes[id + 1] = undefined;  // its text, never asked for
      listening.delete(id);
    }
    if (boxes.has(node)) resized.unobserve(node);
    for (let c = node.firstChild; c; c = c.nextSibling) forget(c);
  }

  function remember(id, node) {
    nodes[id] = node;
    ids.set(node, id);
  }

  // The node of a runtime id. The one text of an element built from a tree
  // is only looked up when an edit names it: until then its slot holds the
  // element, and the text has no script object of its own (a log row costs
  // one object, not two).
  function nodeOf(id) {
    const node = nodes[id];
    if (node === undefined || node.nodeType !== 1 || ids.get(node) === id) return node;
    remember(id, node.firstChild);
    return node.firstChild;
  }

  // Elements made alike (tag and attributes) are copies of the first: a copy
  // shares its attributes' storage and skips their parsing.
  let model = null;

  function sameAttrs(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  function madeLike(tree) {
    if (model && model.tag === tree[0] && sameAttrs(model.attrs, tree[2])) return model.el.cloneNode(false);
    return null;
  }

  // A static subtree: [tag, namespace, [name, value, ...], child...], a text
  // for a text node; its nodes take the ids from `first` on, in document order.
  function build(tree, next) {
    if (typeof tree === "string") {
      const text = document.createTextNode(tree);
      remember(next.id++, text);
      return text;
    }
    // One element holding one text, as a log row: copied from the last one
    // made alike, its text set whole.
    if (!tree[1] && tree.length === 4 && typeof tree[3] === "string" && tree[3] !== "") {
      let el = madeLike(tree);
      if (!el) {
        el = element(tree);
        if (!boxes.has(el)) model = { tag: tree[0], attrs: tree[2], el: el.cloneNode(false) };
      }
      remember(next.id, el);
      el.textContent = tree[3];
      nodes[next.id + 1] = el;
      next.id += 2;
      return el;
    }
    const el = element(tree);
    remember(next.id++, el);
    for (let i = 3; i < tree.length; i++) el.appendChild(build(tree[i], next));
    return el;
  }

  // A tree's element with its attributes, a log box known as one.
  function element(tree) {
    const el = tree[1] ? document.createElementNS(tree[1], tree[0]) : document.createElement(tree[0]);
    const attrs = tree[2];
    for (let i = 0; i < attrs.length; i += 2) {
      el.setAttribute(attrs[i], attrs[i + 1]);
      if (attrs[i] === "class") setClass(el, attrs[i + 1]);
    }
    return el;
  }

  // Everything the runtime made is gone; what follows builds the page again.
  function reset() {
    for (const n of headNodes) n.remove();
    headNodes = new Set();
    resized.disconnect();
    mount.replaceChildren();
    model = null;
    nodes = [];
    ids = new WeakMap();
    nodes[1] = mount;
    ids.set(mount, 1);
    listening = new Map();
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

  // ---- log boxes
  // Every line of a log stays in the page as its own row, but only the rows
  // in and near the box's view are drawn: the others take no layout, so a
  // line costs the same whether the log holds ten lines or a million. The
  // first and last drawn rows' margins stand for the rows not drawn, so the
  // scroll bar spans the whole log; the box's own style never changes, as
  // that would make the page look at every row again. A box that shows its
  // newest line keeps doing so as lines come, as it is resized and when it
  // is made again.
  const LOG_BOX = "log-scroll";
  const DRAWN = "data-drawn";
  const MARGIN_ROWS = 120;      // rows drawn beyond each edge of the view while the user reads
  const FOLLOW_MARGIN_ROWS = 8; // rows drawn above the view while it follows the newest line
  const VIEW_HEIGHT = 480;      // px assumed until a box is measured
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(`.${LOG_BOX} > :not([${DRAWN}]) { display: none; }`);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];

  const boxes = new WeakMap();   // element -> LogBox
  const touched = new Set();     // boxes whose rows changed in this batch

  const resized = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const box = boxes.get(entry.target);
      if (!box) continue;
      box.viewHeight = entry.contentRect.height || VIEW_HEIGHT;
      box.rowHeight = 0;  // lines may wrap differently now
      box.seenSize = `${entry.target.clientWidth}x${entry.target.clientHeight}`;
      box.refresh();
    }
  });

  function setMargin(row, side, px) {
    const value = px > 0 ? `${px}px` : "";
    if (row.style.getPropertyValue(side) !== value) row.style.setProperty(side, value);
  }

  class LogBox {
    constructor(el) {
      this.el = el;
      this.rows = [];        // the row elements in order; null while they must be read again
      this.drawn = [];       // the rows now drawn, in order
      this.lo = 0;           // rows [lo, hi) are drawn
      this.hi = 0;
      this.follow = true;    // keeps the newest line in view
      this.rowHeight = 0;
      this.viewHeight = VIEW_HEIGHT;
      this.scrollTop = 0;    // as last set or seen, to tell the user's scrolling from ours
      this.framed = false;   // a frame callback is waiting
      this.seenSize = "";    // the size the last resize reported
      el.addEventListener("scroll", () => this.onScroll(), { passive: true });
      resized.observe(el);
    }

    inserted(node, appended) {
      if (appended && this.rows) this.rows.push(node);
      else this.rows = null;
      touched.add(this);
    }

    removed() {
      this.rows = null;
      touched.add(this);
    }

    // The height a row not drawn stands for: the step from one drawn row to
    // the next (margins included), measured once, or the box's line height.
    lineHeight() {
      if (this.rowHeight) return this.rowHeight;
      const drawn = this.drawn;
      if (drawn.length >= 2 && this.el.isConnected) {
        const step = (drawn[drawn.length - 1].getBoundingClientRect().top - drawn[0].getBoundingClientRect().top) /
          (drawn.length - 1);
        if (step > 0) this.rowHeight = step;
      }
      return this.rowHeight || parseFloat(getComputedStyle(this.el).lineHeight) || 18;
    }

    // Where a row's top is in the box's scrolled content.
    topOf(row) {
      return row.getBoundingClientRect().top - this.el.getBoundingClientRect().top + this.el.scrollTop;
    }

    // The row at the top of the view, and how far the view starts below that row's top.
    topRow() {
      const h = this.lineHeight();
      const top = this.el.scrollTop;
      const drawn = this.drawn;
      if (drawn.length === 0 || top < this.topOf(drawn[0])) return { index: Math.floor(top / h), offset: 0 };
      let low = 0;
      let high = drawn.length - 1;
      while (low < high) {
        const mid = (low + high + 1) >> 1;
        if (this.topOf(drawn[mid]) <= top) low = mid;
        else high = mid - 1;
      }
      const rowTop = this.topOf(drawn[low]);
      const below = top - rowTop - drawn[low].getBoundingClientRect().height;
      if (low === drawn.length - 1 && below > 0) return { index: this.hi + Math.floor(below / h), offset: 0 };
      return { index: this.lo + low, offset: top - rowTop };
    }

    // Draws the rows the view needs and sizes the spacers.
    refresh() {
      if (!this.rows) this.rows = Array.from(this.el.children);
      const rows = this.rows;
      const n = rows.length;
      const h = this.lineHeight();
      const view = Math.ceil(this.viewHeight / h) + 1;
      let anchor = null;
      let lo;
      let hi;
      if (this.follow) {
        hi = n;
        lo = Math.max(0, n - view - FOLLOW_MARGIN_ROWS);
      } else {
        anchor = this.el.isConnected ? this.topRow() : { index: this.lo, offset: 0 };
        anchor.index = Math.max(0, Math.min(n - 1, anchor.index));
        lo = Math.max(0, anchor.index - MARGIN_ROWS);
        hi = Math.min(n, anchor.index + view + MARGIN_ROWS);
      }
      const old = this.drawn;
      if (lo !== this.lo || hi !== this.hi || old.length !== hi - lo || old[0] !== rows[lo]) {
        const next = rows.slice(lo, hi);
        const keep = new Set(next);
        for (const row of old) {
          if (!keep.has(row)) row.removeAttribute(DRAWN);
        }
        for (const row of next) {
          if (!row.hasAttribute(DRAWN)) row.setAttribute(DRAWN, "");
        }
        if (old.length > 0) {
          old[0].style.removeProperty("margin-top");
          old[old.length - 1].style.removeProperty("margin-bottom");
        }
        this.drawn = next;
        this.lo = lo;
        this.hi = hi;
      }
      const drawn = this.drawn;
      if (drawn.length > 0) {
        setMargin(drawn[0], "margin-top", lo * h);
        setMargin(drawn[drawn.length - 1], "margin-bottom", (n - hi) * h);
      }
      if (anchor && anchor.index < n && this.el.isConnected) {
        this.el.scrollTop = this.topOf(rows[anchor.index]) + anchor.offset;
        this.scrollTop = this.el.scrollTop;
      }
      if (this.follow) this.inFrame();
    }

    // Once per frame, not once per batch: keeps the newest line in view.
    inFrame() {
      if (this.framed) return;
      this.framed = true;
      requestAnimationFrame(() => {
        this.framed = false;
        const el = this.el;
        if (this.follow) {
          el.scrollTop = el.scrollHeight;
          this.scrollTop = el.scrollTop;
          return;
        }
        const h = this.lineHeight();
        const first = Math.floor(el.scrollTop / h);
        const last = first + Math.ceil(this.viewHeight / h);
        const n = this.rows ? this.rows.length : el.childElementCount;
        const edge = MARGIN_ROWS / 2;
        const nearEdge = (first < this.lo + edge && this.lo > 0) || (last > this.hi - edge && this.hi < n);
        if (nearEdge || first > this.hi || last < this.lo) this.refresh();
      });
    }

    // Whether the view can go no further down. Asked of the box itself: its
    // furthest scroll may end short of scrollHeight - clientHeight.
    atEnd() {
      const el = this.el;
      const top = el.scrollTop;
      el.scrollTop = el.scrollHeight;
      const end = el.scrollTop;
      if (end !== top) el.scrollTop = top;
      return end - top <= 2;
    }

    onScroll() {
      const el = this.el;
      if (el.scrollTop === this.scrollTop) return;
      this.scrollTop = el.scrollTop;
      // A scroll the browser makes as the box changes size comes before the
      // resize is reported: it says nothing of where the user wants to be.
      const resizing = `${el.clientWidth}x${el.clientHeight}` !== this.seenSize;
      if (this.follow && resizing) {
        this.inFrame();
        return;
      }
      const following = this.atEnd();
      const wasFollowing = this.follow;
      this.follow = following;
      if (wasFollowing && !following) this.refresh();  // the rows above the view, before the user gets there
      else this.inFrame();
    }
  }

  function boxOf(node) {
    return node && node.nodeType === 1 ? boxes.get(node) : undefined;
  }

  function setClass(node, value) {
    const isBox = value.includes(LOG_BOX) && value.split(" ").includes(LOG_BOX);
    if (isBox && !boxes.has(node)) boxes.set(node, new LogBox(node));
  }

  // ---- edits

  // Inserts nodes into parent before `beforeId` (0: at the end), as one
  // change of the page; returns how many did not fit.
  function insert(ids, parentId, beforeId) {
    const parent = nodeOf(parentId);
    if (!parent) return ids.length;
    let before = null;
    if (beforeId) {
      before = nodeOf(beforeId);
      if (before && headNodes.has(before)) before = null;
      else if (!before || before.parentNode !== parent) return ids.length;
    }
    let failed = 0;
    const moving = [];
    for (const id of ids) {
      const node = nodeOf(id);
      if (!node || node.contains(parent)) {
        failed++;
        continue;
      }
      if (isHeadLink(node, parent)) {
        document.head.appendChild(node);
        headNodes.add(node);
        continue;
      }
      const from = boxOf(node.parentNode);
      if (from) from.removed();
      moving.push(node);
    }
    if (moving.length === 1) {
      parent.insertBefore(moving[0], before);
    } else if (moving.length > 1) {
      const group = document.createDocumentFragment();
      for (const node of moving) group.appendChild(node);
      parent.insertBefore(group, before);
    }
    const box = boxOf(parent);
    if (box) for (const node of moving) box.inserted(node, before === null);
    return failed;
  }

  // Applies one edit; returns how many of the edits it stands for did not
  // fit the page as it is.
  function applyOne(e) {
    switch (e.op) {
      case "element":
        remember(e.id, e.ns ? document.createElementNS(e.ns, e.tag) : document.createElement(e.tag));
        return 0;
      case "text":
        remember(e.id, document.createTextNode(e.text));
        return 0;
      case "tree":
        build(e.tree, { id: e.id });
        return 0;
      case "trees":
        for (let i = 0; i < e.ids.length; i++) build(e.trees[i], { id: e.ids[i] });
        return 0;
      case "insert":
        return insert(e.ids || [e.id], e.parent, e.before);
      case "reset":
        reset();
        return 0;
    }
    const node = nodeOf(e.id);
    if (!node) return 1;
    switch (e.op) {
      case "remove": {
        const box = boxOf(node.parentNode);
        if (box) box.removed();
        if (node.parentNode) node.parentNode.removeChild(node);
        forget(node);
        return 0;
      }
      case "attr":
        node.setAttribute(e.name, e.value);
        if (e.name === "class") setClass(node, e.value);
        return 0;
      case "unattr":
        node.removeAttribute(e.name);
        return 0;
      case "prop":
        setProperty(node, e.name, e.value);
        return 0;
      case "settext":
        if (node.nodeType !== 3) return 1;
        node.nodeValue = e.text;
        return 0;
      case "listen": {
        let kinds = listening.get(e.id);
        if (!kinds) listening.set(e.id, (kinds = new Set()));
        kinds.add(e.kind);
        return 0;
      }
      case "unlisten": {
        const kinds = listening.get(e.id);
        if (kinds) kinds.delete(e.kind);
        return 0;
      }
    }
    return 1;
  }

  // Applies one batch (an array, or its JSON text); returns how many of its
  // edits did not fit the page, so that the program can send it again whole.
  function apply(batch) {
    const edits = typeof batch === "string" ? JSON.parse(batch) : batch;
    let failed = 0;
    for (const e of edits) {
      try {
        failed += applyOne(e);
      } catch (error) {
        failed++;
      }
    }
    for (const box of touched) {
      try {
        box.refresh();
      } catch (error) {
        failed++;
      }
    }
    touched.clear();
    // Read by the program for the updates that came with this script.
    if (failed > 0) window.kvFailedUpdates = (window.kvFailedUpdates || 0) + 1;
    return failed;
  }

  // ---- events

  function nearestRuntimeNode(node) {
    for (let n = node; n; n = n.parentNode) {
      if (ids.has(n)) return n;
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

  // A tab (role "tab") is chosen with Enter or Space as with a click; the
  // arrow keys, Home and End move the focus along its tab list.
  mount.addEventListener("keydown", (event) => {
    const tab = event.target;
    if (!(tab instanceof Element) || tab.getAttribute("role") !== "tab" || event.altKey || event.ctrlKey ||
        event.metaKey) {
      return;
    }
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      tab.click();
      return;
    }
    const list = tab.closest('[role="tablist"]');
    const tabs = list ? Array.from(list.querySelectorAll('[role="tab"]')) : [tab];
    let i = tabs.indexOf(tab);
    switch (event.key) {
      case "ArrowRight":
      case "ArrowDown":
        i = (i + 1) % tabs.length;
        break;
      case "ArrowLeft":
      case "ArrowUp":
        i = (i - 1 + tabs.length) % tabs.length;
        break;
      case "Home":
        i = 0;
        break;
      case "End":
        i = tabs.length - 1;
        break;
      default:
        return;
    }
    event.preventDefault();
    tabs[i].focus();
  });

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
