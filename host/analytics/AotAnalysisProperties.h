#pragma once
// The property set of a custom analytics event: an insertion-ordered map from key to value.
// Properties are written in insertion order; setting a key again replaces its value in place.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/analytics/AotAnalysisValue.h"

namespace velmor::host {

class AotAnalysisProperties {
 public:
  using Entry = std::pair<std::string, AotAnalysisValue>;

  AotAnalysisProperties() = default;
  AotAnalysisProperties(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) Set(entry.first, entry.second);
  }

  void Set(const std::string& key, AotAnalysisValue value) {
    for (Entry& entry : entries_) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(key, std::move(value));
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace velmor::host
