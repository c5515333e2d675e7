#pragma once
// The Douyin mini-game holder: one per process, with nothing in it yet.

namespace velmor::host {

class DYFunc {
 public:
  // Creates the holder on first use (InitSelf is not called). Outside play mode (editor
  // preview) logs the error "不支持在非播放模式下调用WX接口" and returns nullptr.
  static DYFunc* Instance();

  void InitSelf() {}

 private:
  DYFunc() = default;
  static DYFunc* _instance;
};

}  // namespace velmor::host
