// Keeps the list current from the server's event stream: the whole list at
// the start, then each node that changed. A node is drawn exactly as the
// server draws it in the page, so a page that never runs this reads the same.
(function () {
  'use strict';
  var list = document.getElementById('nodes');
  var status = document.getElementById('status');
  if (!list || !status || typeof window.EventSource !== 'function') return;

  function span(cls, text) {
    var s = document.createElement('span');
    s.className = cls;
    s.textContent = text;
    return s;
  }

  function entry(n) {
    var li = document.createElement('li');
    li.className = 'node ' + n.status;
    li.id = 'node-' + n.node;
    li.appendChild(span('no', String(n.node)));
    if (n.status === 'caller') {
      li.appendChild(span('name', n.name));
      li.appendChild(span('city', n.city));
      li.appendChild(span('speed', n.speed === 0 ? 'Local' : String(n.speed)));
      li.appendChild(span('calls', String(n.calls)));
      li.appendChild(span('q', n.quiet ? 'Q' : ''));
      li.appendChild(span('doing', n.activity));
    } else if (n.status === 'logging-on') {
      li.appendChild(span('text', '* There is someone logging on *'));
    } else {
      li.appendChild(span('text', n.activity));
    }
    return li;
  }

  function showAll(doc) {
    var fresh = document.createDocumentFragment();
    for (var i = 0; i < doc.nodes.length; i++) fresh.appendChild(entry(doc.nodes[i]));
    while (list.firstChild) list.removeChild(list.firstChild);
    list.appendChild(fresh);
  }

  function showOne(n) {
    var old = document.getElementById('node-' + n.node);
    if (old && old.parentNode === list) list.replaceChild(entry(n), old);
    else list.appendChild(entry(n));
  }

  function live(on) {
    status.className = on ? 'footer live' : 'footer';
    status.textContent = on ? 'Live: the list follows the nodes as they change.'
                            : 'The online information is not updated.';
  }

  var source = new EventSource('api/events');
  source.addEventListener('nodes', function (e) { showAll(JSON.parse(e.data)); live(true); });
  source.addEventListener('node', function (e) { showOne(JSON.parse(e.data)); });
  source.addEventListener('open', function () { live(true); });
  // The browser comes back by itself, with the last event's id.
  source.addEventListener('error', function () { live(false); });
})();
