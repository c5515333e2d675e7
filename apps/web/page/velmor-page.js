// The page of the browser build: loads the module, draws what the launcher shows as plain DOM,
// and provides the page functions a mini-game host would (WeChat's JB_* and the Xg SDK's Xg*),
// recording every call in velmorPage.calls for tests.
//
// Options come from the page's address: ?login=URL (the version service; default this
// server), &content=URL (the content host; default this server), &lang=TAG, and
// &isNew=1 / &conf=TEXT for the answers of XgIsNew and JB_Conf.
(function () {
  'use strict';
  var params = new URLSearchParams(window.location.search);
  var origin = window.location.origin;
  var page = {
    calls: [],        // [{name, args}] of every page function call, in order
    logs: [],         // [{level, line}] of the module's log
    state: null,      // the last state the module showed
    sceneAt: null,    // ms from the page's start to the first frame showing the game scene
    stored: 0,        // syncs of the data folder to IndexedDB
    module: null,
    ready: false,
    config: {
      conf: params.get('conf') || '{"channel":"web","env":"test"}',
      isNew: params.get('isNew') === '1',
      openId: params.get('openId') || 'page-open-id',
      subChannel: params.get('subChannel') || 'page-sub',
    },
  };

  function record(name, args) {
    page.calls.push({ name: name, args: Array.prototype.slice.call(args) });
  }

  // Hands a result back to the module's handler object, later, as a mini-game host does.
  function deliver(object, entry, arg) {
    setTimeout(function () {
      if (!page.module) return;
      page.module.ccall('velmor_page_deliver', 'number', ['string', 'string', 'string'],
                        [object, entry, JSON.stringify(arg === undefined ? null : arg)]);
    }, 0);
  }

  var recorded = function (name, answer) {
    return function () {
      record(name, arguments);
      return answer ? answer.apply(null, arguments) : undefined;
    };
  };

  var functions = {
    // WeChat mini-game functions.
    JB_InitMiniGame: recorded('JB_InitMiniGame', function () { return ''; }),
    JB_Login: recorded('JB_Login'),
    JB_StartPay: recorded('JB_StartPay'),
    JB_AdRePort: recorded('JB_AdRePort'),
    JB_GameRePort: recorded('JB_GameRePort'),
    JB_Conf: recorded('JB_Conf', function () { return page.config.conf; }),
    JB_CallCustom: recorded('JB_CallCustom', function (json) { return json; }),
    // The Xg SDK.
    XgInitSdk: recorded('XgInitSdk', function () {
      deliver('XgSdkHandler', 'XgInitCallback',
              JSON.stringify({ openId: page.config.openId, subChannel: page.config.subChannel }));
    }),
    XgIsNew: recorded('XgIsNew', function () { return page.config.isNew; }),
    XgSend: recorded('XgSend'),
    XgAuth: recorded('XgAuth'),
    XgVideoCount: recorded('XgVideoCount'),
    XgShareCount: recorded('XgShareCount'),
    XgDeepAuth: recorded('XgDeepAuth'),
    XgReportUserData: recorded('XgReportUserData'),
    XgRecharge: recorded('XgRecharge'),
    XgOnShareAppMessage: recorded('XgOnShareAppMessage'),
    XgOnShareAppMessageResolve: recorded('XgOnShareAppMessageResolve'),
    XgOnShareTimeline: recorded('XgOnShareTimeline'),
    XgShareAppMessage: recorded('XgShareAppMessage'),
    XgNewUserFilter: recorded('XgNewUserFilter'),
    XgVideoFilter: recorded('XgVideoFilter'),
    XgPayFilter: recorded('XgPayFilter'),
    XgPay: recorded('XgPay'),
    XgKeFu: recorded('XgKeFu'),
    XgJiaQun: recorded('XgJiaQun'),
    XgJiaQunUrl: recorded('XgJiaQunUrl'),
    XgIsShowSvipEntrance: recorded('XgIsShowSvipEntrance', function () {
      deliver('XgSdkHandler', 'XgIsShowSvipEntranceCallback', 1);
    }),
    XgShowSvipPage: recorded('XgShowSvipPage'),
    XgShowPic: recorded('XgShowPic'),
    XgMsgSecCheck: recorded('XgMsgSecCheck', function () {
      deliver('XgSdkHandler', 'XgMsgSecCheckSuccessCallback');
    }),
    XgMediaCheckAsync: recorded('XgMediaCheckAsync', function () {
      deliver('XgSdkHandler', 'XgMediaCheckAsyncSuccessCallback');
    }),
    // XgOpenConversation is left out on purpose: a host page may lack a function, and the
    // game code then gets the missing-function error naming it.
  };

  function text(id, value) { document.getElementById(id).textContent = value || ''; }

  function show(state) {
    page.state = state;
    if (state.scene === 'GameScene' && page.sceneAt === null) page.sceneAt = performance.now();
    if (state.failed) {
      text('status', state.failed);
      return;
    }
    text('status', state.status);
    var tip = document.getElementById('tip');
    tip.hidden = !state.tipShown;
    text('tip-title', state.tipTitle);
    text('tip-text', state.tipText);
    text('tip-button', state.tipButton || '确定');
    var game = document.getElementById('game');
    game.hidden = state.scene !== 'GameScene';
    text('scene', state.scene);
    text('greeting', state.greeting);
  }

  function log(level, line) {
    page.logs.push({ level: level, line: line });
    var box = document.getElementById('log');
    box.textContent += line + '\n';
  }

  page.start = function () {
    var args = [
      '--login-url', params.get('login') || origin,
      '--content-host', params.get('content') || origin,
    ];
    if (params.get('lang')) args.push('--language', params.get('lang'));
    document.getElementById('tip-button').addEventListener('click', function () {
      if (page.module) page.module.ccall('velmor_web_press_tip', 'number', [], []);
    });
    // The object handed in is the module itself, so results can be delivered from the first
    // frame on.
    var module = {
      arguments: args,
      pageFunctions: functions,
      onShow: show,
      onLog: log,
      onStored: function (n) { page.stored = n; },
      print: function (line) { console.log(line); },
      printErr: function (line) { console.warn(line); },
    };
    page.module = module;
    createVelmorModule(module).then(function () {
      page.ready = true;
    }, function (error) {
      text('status', 'cannot load the module: ' + error);
    });
  };

  window.velmorPage = page;
})();
