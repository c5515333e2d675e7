#pragma once
// The web build has no curl: requests travel through the browser's fetch API. The shared
// transfer code (HttpTransfer: body cap, expected length, temp file, stream sink, delivery)
// still names curl's types for its desktop path, so these few declarations let it compile.
// Nothing makes an easy handle here: curl_easy_init() answers nullptr, and the web transport
// feeds the transfer through its local-reply calls instead.

#include <cstddef>
#include <cstdint>

using CURL = void;
using curl_off_t = std::int64_t;

enum CURLcode {
  CURLE_OK = 0,
  CURLE_WRITE_ERROR = 23,
  CURLE_OUT_OF_MEMORY = 27,
  CURLE_ABORTED_BY_CALLBACK = 42,
  CURLE_FILESIZE_EXCEEDED = 63,
  CURLE_BAD_CONTENT_ENCODING = 61,
  CURLE_OPERATION_TIMEDOUT = 28,
  CURLE_FAILED_INIT = 2,
};

enum CURLoption {
  CURLOPT_URL,
  CURLOPT_HTTPGET,
  CURLOPT_PRIVATE,
  CURLOPT_NOSIGNAL,
  CURLOPT_ERRORBUFFER,
  CURLOPT_USERAGENT,
  CURLOPT_PROTOCOLS_STR,
  CURLOPT_REDIR_PROTOCOLS_STR,
  CURLOPT_FOLLOWLOCATION,
  CURLOPT_MAXREDIRS,
  CURLOPT_SSL_VERIFYPEER,
  CURLOPT_SSL_VERIFYHOST,
  CURLOPT_TCP_KEEPALIVE,
  CURLOPT_TIMEOUT_MS,
  CURLOPT_BUFFERSIZE,
  CURLOPT_HTTPHEADER,
  CURLOPT_HEADERFUNCTION,
  CURLOPT_HEADERDATA,
  CURLOPT_WRITEFUNCTION,
  CURLOPT_WRITEDATA,
  CURLOPT_NOPROGRESS,
  CURLOPT_XFERINFOFUNCTION,
  CURLOPT_XFERINFODATA,
  CURLOPT_LOW_SPEED_LIMIT,
  CURLOPT_LOW_SPEED_TIME,
};

enum CURLINFO {
  CURLINFO_RESPONSE_CODE,
  CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
};

constexpr std::size_t CURL_ERROR_SIZE = 256;

struct curl_slist;

inline CURL* curl_easy_init() { return nullptr; }
inline void curl_easy_cleanup(CURL*) {}
template <typename T>
inline CURLcode curl_easy_setopt(CURL*, CURLoption, T) {
  return CURLE_FAILED_INIT;
}
template <typename T>
inline CURLcode curl_easy_getinfo(CURL*, CURLINFO, T) {
  return CURLE_FAILED_INIT;
}
inline const char* curl_easy_strerror(CURLcode) { return "no curl in the web build"; }
inline curl_slist* curl_slist_append(curl_slist* list, const char*) { return list; }
inline void curl_slist_free_all(curl_slist*) {}
