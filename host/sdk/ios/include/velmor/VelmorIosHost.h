/*
 * VelmorIosHost.h: the native functions an iOS host application provides to the Velmor host,
 * and the one entry point through which the application hands its events back.
 *
 * The application implements every function declared here with C linkage and exports it
 * under exactly this name (the host resolves each one by name when it starts; a missing one
 * stops the start-up with an error naming it). The host calls them on its main thread, except
 * where a function's comment says otherwise.
 *
 * Texts
 *   Every text crossing this interface, in either direction, is UTF-8 and NUL-terminated.
 *   - Texts the host passes in (info, url, path, uin, key) belong to the host and are valid
 *     only while the call runs: copy what you keep.
 *   - Texts the application returns (the get... queries) belong to the application. The host
 *     copies a returned text at once, before it makes any other call into this interface from
 *     the same thread, and never frees it. So the text must stay valid until the calling
 *     thread's next call into this interface: a string literal, a static buffer or a
 *     per-thread buffer all do. NULL is read as the empty text.
 *
 * Truth values are int: 0 is false, anything else true.
 *
 * Events
 *   velmor_ios_initOCCallback hands the application the host's event sink, before
 *   velmor_ios_initOC is called. From then on the application may call the sink from any
 *   thread, at any time, also from inside one of the calls below (initOC included), with an
 *   event key (VelmorIosEventKey) and a text. The host copies the text before the sink
 *   returns and never lets a failure return into the application. The host's start-up waits
 *   for one VELMOR_IOS_EVENT_NETWORKCB event sent after the SDK is set up; without it the
 *   launcher waits for ever.
 */
#ifndef VELMOR_IOS_HOST_H
#define VELMOR_IOS_HOST_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define VELMOR_IOS_HOST_EXPORT __attribute__((visibility("default")))
#else
#define VELMOR_IOS_HOST_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The events the application may send, with their values. */
typedef enum VelmorIosEventKey {
  VELMOR_IOS_EVENT_CHOOSEIMG = 0,
  VELMOR_IOS_EVENT_ORI = 1,
  VELMOR_IOS_EVENT_LOGIN = 1000,
  VELMOR_IOS_EVENT_LOGOUT = 1001,
  VELMOR_IOS_EVENT_SDKINITCB = 1002,
  VELMOR_IOS_EVENT_AUTH = 1003,
  VELMOR_IOS_EVENT_PAY = 1004,
  VELMOR_IOS_EVENT_EXCHANGE = 1005,
  VELMOR_IOS_EVENT_VIP = 1006,
  VELMOR_IOS_EVENT_LOGINFAIL = 1007,
  VELMOR_IOS_EVENT_NETWORKCB = 1008,
  VELMOR_IOS_EVENT_SHARE = 2000,
  VELMOR_IOS_EVENT_ADLOADSUC = 2001,
  VELMOR_IOS_EVENT_ADLOADFAIL = 2002,
  VELMOR_IOS_EVENT_ADREWARDVERIFY = 2003,
  VELMOR_IOS_EVENT_ADCLOSE = 2004,
  VELMOR_IOS_EVENT_ADPLAY = 2005,
  VELMOR_IOS_EVENT_ADSKIP = 2006,
  VELMOR_IOS_EVENT_ADSTARTERROR = 2007,
  VELMOR_IOS_EVENT_ADCLICKED = 2008,
  VELMOR_IOS_EVENT_ADINITSUC = 2009,
  VELMOR_IOS_EVENT_ADINITFAIL = 2010,
  VELMOR_IOS_EVENT_DELACCOUNT = 3001,
  VELMOR_IOS_EVENT_SDKBINDCB = 4001,
  VELMOR_IOS_EVENT_SDKPRICEINAPPCB = 5001,
  VELMOR_IOS_EVENT_GETQUESTIONNAIRECB = 5002,
  VELMOR_IOS_EVENT_UNREADMESSAGECB = 5003
} VelmorIosEventKey;

/* The host's event sink (see Events above). */
typedef void (*VelmorIosEventSink)(int32_t key, const char* param);

/* Start-up: the sink first, then initOC. */
VELMOR_IOS_HOST_EXPORT void velmor_ios_initOCCallback(VelmorIosEventSink sink);
VELMOR_IOS_HOST_EXPORT void velmor_ios_initOC(void);

/* Requests without arguments. */
VELMOR_IOS_HOST_EXPORT void velmor_ios_login(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_logout(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_vipWithCustomerMehtod(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_enterCommunity(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_accountDelete(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_initSDK(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_AccountManagerView(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_showRPA(void);
VELMOR_IOS_HOST_EXPORT void velmor_ios_unreadMessage(void);

/* Requests with one text; its content is agreed between the application and the game code.
   velmor_ios_setRoleInfo receives the host's analytics JSON texts. */
VELMOR_IOS_HOST_EXPORT void velmor_ios_wechatShare(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_switchAccount(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_setRoleInfo(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_pay(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareImage(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareContent(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_initApp(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_showAd(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_loadAd(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_enterGame(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_adReport(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareToDouyinWithType(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareTothirdPlatform(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareMsgToWechatWithContent(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareImageToWechatWithImageData(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_shareLinkToWechatWithLink(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_exchangeGameProp(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_BindPlatform(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_entryCustomerSmallProgramWithOrgId(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_QueryLocalPriceInapp(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_getQuestionnaireData(const char* info);
VELMOR_IOS_HOST_EXPORT void velmor_ios_jumpToAppStoreUpdate(const char* url);
VELMOR_IOS_HOST_EXPORT void velmor_ios_saveImageToGallery(const char* path);
VELMOR_IOS_HOST_EXPORT void velmor_ios_chooseImage(int useCrop);

/* Queries. */
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getAppVer(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getOs(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getIDFV(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getMobileModel(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getSysVer(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getCarrier(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getNetworktype(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getChannelId(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getPackageID(void);
VELMOR_IOS_HOST_EXPORT const char* velmor_ios_getSdkName(void);
VELMOR_IOS_HOST_EXPORT int velmor_ios_getIsWeChatInstall(void);
VELMOR_IOS_HOST_EXPORT int velmor_ios_isSDKInited(void);
VELMOR_IOS_HOST_EXPORT int velmor_ios_joinQQGroup(const char* uin, const char* key);
VELMOR_IOS_HOST_EXPORT int32_t velmor_ios_getOritation(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMOR_IOS_HOST_H */
