#pragma once
// Instantiates, in the host, the generic collections the downloadable code expects the host
// to carry. Creating and dropping one empty instance of each is its whole effect.

namespace velmor::host::Script::Update {

class AotGenericFix {
 public:
  void RefBuiltinAOT();
  // Does nothing; kept for the downloadable code that refers to it.
  void retType();
};

}  // namespace velmor::host::Script::Update
