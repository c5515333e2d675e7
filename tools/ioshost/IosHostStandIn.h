/*
 * The native host stand-in: a shared library implementing velmor/VelmorIosHost.h as an iOS
 * application would, for running and testing the iOS path on a desktop. It is only ever
 * loaded at run time (velmor-player --platform ios does so by default).
 *
 * Besides the native interface it exports one function of its own, which the player calls
 * right after loading it, before anything else:
 *
 *   const char* velmor_ios_standin_configure(const char* configPath, const char* recordPath);
 *
 * configPath (NULL or "" for the defaults) names a JSON file:
 *
 *   {
 *     "delivery": "delayed",  how the start-up event is sent: "delayed" (from the stand-in's
 *                             own thread, delayMs after initOC), "early" (inside initOC, on the
 *                             caller's thread, before initOC returns) or "never"
 *     "delayMs": 250,         delay of a delayed delivery (and between repeated ones)
 *     "times": 1,             how often the start-up event is sent (2: twice); with "early" the
 *                             first is sent inside initOC and the others from the thread
 *     "event": "networkcb",   the start-up event's key: a member name or a number
 *     "param": "...",         its text
 *     "answers": {"getChannelId": "appstore", "getOritation": 1, "isSDKInited": true, ...},
 *                             what the queries return (texts, truth values, the int)
 *     "replies": {"wechatShare": {"event": "share", "param": "done"}}
 *                             an event sent from the stand-in's thread after a call
 *   }
 *
 * recordPath (NULL or "" for none) names a file to which every call of the native interface
 * is appended as one JSON line, with its arguments byte for byte and the thread it came on:
 *   {"seq":3,"call":"setRoleInfo","args":["..."],"thread":"main","tid":1234,"ms":12}
 * and every event sent to the host likewise:
 *   {"seq":4,"deliver":"networkcb","key":1008,"param":"...","thread":"stand-in","tid":1240,
 *    "ms":262}
 * ("thread" is "main" for the process's main thread, "stand-in" for the stand-in's own thread
 * and "other" for any other; "ms" counts milliseconds since the library was first used). An
 * event sent before the host handed over its sink carries "dropped":"no sink".
 *
 * Returns NULL when the configuration was taken, or a message saying what was wrong.
 */
#ifndef VELMOR_IOS_HOST_STANDIN_H
#define VELMOR_IOS_HOST_STANDIN_H

#include "velmor/VelmorIosHost.h"

#ifdef __cplusplus
extern "C" {
#endif

VELMOR_IOS_HOST_EXPORT const char* velmor_ios_standin_configure(const char* configPath,
                                                                const char* recordPath);

#ifdef __cplusplus
}
#endif

#endif /* VELMOR_IOS_HOST_STANDIN_H */
