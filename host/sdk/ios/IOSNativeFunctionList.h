#pragma once
// Every function of the iOS native interface (include/velmor/VelmorIosHost.h), grouped by
// shape, as X-macro lists: the binding, the wrappers and the game code's section are all made
// from these, so a function can't be bound but not wrapped, or the other way round.
//
//   X(name)                      requests without arguments
//   X(name, argument)            requests with one text
//   X(name, resultOnOtherPlatforms)   text queries
//   X(name)                      truth queries (false on other platforms)
//
// Four functions have shapes of their own and are listed nowhere here: initOCCallback (takes
// the event sink), chooseImage (a truth argument), joinQQGroup (two texts, a truth result) and
// getOritation (an int32 result, 3 on other platforms).

#include "velmor/VelmorIosHost.h"

#define VELMOR_IOS_REQUESTS(X) \
  X(initOC)                    \
  X(login)                     \
  X(logout)                    \
  X(vipWithCustomerMehtod)     \
  X(enterCommunity)            \
  X(accountDelete)             \
  X(initSDK)                   \
  X(AccountManagerView)        \
  X(showRPA)                   \
  X(unreadMessage)

#define VELMOR_IOS_TEXT_REQUESTS(X)           \
  X(wechatShare, info)                        \
  X(switchAccount, info)                      \
  X(setRoleInfo, info)                        \
  X(pay, info)                                \
  X(shareImage, info)                         \
  X(shareContent, info)                       \
  X(initApp, info)                            \
  X(showAd, info)                             \
  X(loadAd, info)                             \
  X(enterGame, info)                          \
  X(adReport, info)                           \
  X(shareToDouyinWithType, info)              \
  X(shareTothirdPlatform, info)               \
  X(shareMsgToWechatWithContent, info)        \
  X(shareImageToWechatWithImageData, info)    \
  X(shareLinkToWechatWithLink, info)          \
  X(exchangeGameProp, info)                   \
  X(BindPlatform, info)                       \
  X(entryCustomerSmallProgramWithOrgId, info) \
  X(QueryLocalPriceInapp, info)               \
  X(getQuestionnaireData, info)               \
  X(jumpToAppStoreUpdate, url)                \
  X(saveImageToGallery, path)

#define VELMOR_IOS_TEXT_QUERIES(X) \
  X(getAppVer, "")                 \
  X(getOs, "")                     \
  X(getIDFV, "")                   \
  X(getMobileModel, "")            \
  X(getSysVer, "")                 \
  X(getCarrier, "")                \
  X(getNetworktype, "")            \
  X(getChannelId, "")              \
  X(getPackageID, "")              \
  X(getSdkName, "XX")

#define VELMOR_IOS_TRUTH_QUERIES(X) \
  X(getIsWeChatInstall)             \
  X(isSDKInited)
