// The module's JavaScript library (linked with --js-library): the few calls the C++ side makes
// into the page and the browser. Every call returns an answer; none lets a JavaScript
// exception unwind through the module's frames.
mergeInto(LibraryManager.library, {
  $velmorAnswer: function (value) {
    var text = JSON.stringify(value);
    var size = lengthBytesUTF8(text) + 1;
    var ptr = _malloc(size);
    stringToUTF8(text, ptr, size);
    return ptr;
  },

  // A page function by name, from the page's table (Module.pageFunctions) or the window.
  velmor_page_call__deps: ['$velmorAnswer'],
  velmor_page_call: function (namePtr, argsPtr) {
    var name = UTF8ToString(namePtr);
    var table = Module['pageFunctions'] || {};
    var fn = table[name];
    if (typeof fn !== 'function' && typeof window !== 'undefined') fn = window[name];
    if (typeof fn !== 'function') return velmorAnswer({ missing: true });
    try {
      var args = JSON.parse(UTF8ToString(argsPtr));
      var result = fn.apply(null, args);
      return velmorAnswer({ value: result === undefined ? null : result });
    } catch (e) {
      return velmorAnswer({ error: String((e && e.message) || e) });
    }
  },

  // What the launcher shows, for the page to draw (a JSON text).
  velmor_page_show: function (statePtr) {
    var state = JSON.parse(UTF8ToString(statePtr));
    try {
      if (typeof Module['onShow'] === 'function') Module['onShow'](state);
    } catch (e) {
      console.error('velmor: the page failed to show the state', e);
    }
  },

  // A log line, for the page (and its tests) to read.
  velmor_page_log: function (level, linePtr) {
    var line = UTF8ToString(linePtr);
    try {
      if (typeof Module['onLog'] === 'function') Module['onLog'](level, line);
    } catch (e) {
      console.error('velmor: the page failed to take a log line', e);
    }
  },

  // The writable folder on IndexedDB: mount, load what an earlier page stored, then start.
  $velmorStorage: { folder: '', running: false, again: false, syncs: 0, hideHooked: false },
  velmor_storage_mount__deps: ['$velmorStorage', '$IDBFS', '$FS', 'velmor_storage_sync'],
  velmor_storage_mount: function (folderPtr) {
    var folder = UTF8ToString(folderPtr);
    velmorStorage.folder = folder;
    try { FS.mkdirTree(folder); } catch (e) { /* exists */ }
    FS.mount(IDBFS, {}, folder);
    if (!velmorStorage.hideHooked && typeof window !== 'undefined') {
      velmorStorage.hideHooked = true;
      var onHide = function () { _velmor_storage_sync(); };
      window.addEventListener('pagehide', onHide);
      document.addEventListener('visibilitychange', function () {
        if (document.visibilityState === 'hidden') onHide();
      });
    }
    FS.syncfs(true, function (err) {
      if (err) console.error('velmor: cannot load the stored files', err);
      _velmor_storage_ready();
    });
  },

  velmor_storage_sync__deps: ['$velmorStorage', '$FS'],
  velmor_storage_sync: function () {
    if (!velmorStorage.folder) return;
    if (velmorStorage.running) {
      velmorStorage.again = true;
      return;
    }
    velmorStorage.running = true;
    FS.syncfs(false, function (err) {
      if (err) console.error('velmor: cannot store the files', err);
      velmorStorage.running = false;
      velmorStorage.syncs++;
      if (typeof Module['onStored'] === 'function') Module['onStored'](velmorStorage.syncs);
      if (velmorStorage.again) {
        velmorStorage.again = false;
        _velmor_storage_sync();
      }
    });
  },

  velmor_storage_syncs__deps: ['$velmorStorage'],
  velmor_storage_syncs: function () { return velmorStorage.syncs; },
});
