/*
 * Turns the live scenes into a flat list of what the UI shows, and that list into text. Take walks
 * each root object depth first and collects an entry per object that shows something; Dump formats
 * a fresh list one entry after another, and Find searches a list taken earlier. Entries hold
 * copied values, so a list does not follow later changes in the scene.
 */
#include "engine/ui/UiSnapshot.h"

#include <fmt/format.h>

#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"

namespace velmor::engine {

namespace {

// Appends the object's entry, if it shows something, and then those of its children, so parents
// come before children in the list.
void Walk(const Ref<SceneObject>& object, const std::string& parentPath,
          std::vector<UiSnapshot::Entry>& out) {
  // Returning here skips the children too, so nothing below an inactive object is listed.
  if (!object || !object->isActive()) return;
  // A root's path is its name alone; a child Title of the root Menu gets Menu/Title.
  std::string path = parentPath.empty() ? object->name() : parentPath + "/" + object->name();
  UiSnapshot::Entry entry;
  entry.path = path;
  bool shows = false;
  // The size is only extra information: an object with nothing but a UiRect gets no entry of its
  // own.
  if (auto rect = object->GetComponent<UiRect>()) entry.size = rect->size;
  if (auto text = object->GetEnabledComponent<Text>()) {
    entry.text = text->text;
    shows = true;
  }
  // An enabled image without a sprite still counts as shown; Dump then writes image=none.
  if (auto img = object->GetEnabledComponent<Image>()) {
    entry.image = true;
    if (img->sprite) {
      entry.sprite = img->sprite->Name();
      entry.spriteSize = Vector2{img->sprite->Width(), img->sprite->Height()};
      if (img->sprite->GetTexture()) entry.texture = img->sprite->GetTexture()->Name();
    }
    shows = true;
  }
  if (auto slider = object->GetEnabledComponent<Slider>()) {
    entry.slider = slider->value();
    shows = true;
  }
  if (object->GetEnabledComponent<Button>()) {
    entry.button = true;
    shows = true;
  }
  if (auto anim = object->GetEnabledComponent<Animation>()) {
    // An Animation counts only while it is playing, unlike a Button or Slider, whose presence is
    // enough.
    if (anim->playing()) {
      entry.animation = *anim->playing();
      shows = true;
    }
  }
  // The entry is moved away here, which is why the children are given the separate path string and
  // not entry.path.
  if (shows) out.push_back(std::move(entry));
  for (const auto& child : object->children()) Walk(child, path, out);
}

// Escapes line breaks and quotes, so that a label of several lines does not spread its entry over
// several lines of the dump.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::vector<UiSnapshot::Entry> UiSnapshot::Take() {
  std::vector<Entry> out;
  for (Scene* scene : SceneManager::Instance().LiveScenes()) {
    for (const auto& root : scene->GetRootObjects()) Walk(root, "", out);
  }
  return out;
}

std::string UiSnapshot::Dump() {
  std::string out;
  for (const Entry& e : Take()) {
    out += e.path;
    // The g format drops trailing zeros, so a size reads as 100 x 37.5.
    if (e.size) out += fmt::format(" [{:g} x {:g}]", e.size->x, e.size->y);
    if (e.text) out += " text=" + Quoted(*e.text);
    if (e.image) {
      if (e.sprite) {
        out += fmt::format(" image={} ({:g} x {:g})", Quoted(*e.sprite), e.spriteSize.x,
                           e.spriteSize.y);
        // Pictures loaded at run time have unnamed sprites: their texture tells them apart.
        if (e.sprite->empty() && !e.texture.empty()) out += " texture=" + Quoted(e.texture);
      } else {
        out += " image=none";
      }
    }
    // Two decimals are kept: a value of 1/3 is written as 0.33.
    if (e.slider) out += fmt::format(" slider={:.2f}", *e.slider);
    if (e.button) out += " button";
    if (e.animation) out += " animation=" + Quoted(*e.animation);
    out += '\n';
  }
  return out;
}

// Siblings of the same name share a path, and then the first in walk order is returned. The result
// is a copy, independent of the list.
std::optional<UiSnapshot::Entry> UiSnapshot::Find(const std::vector<Entry>& entries,
                                                  const std::string& path) {
  for (const Entry& e : entries) {
    if (e.path == path) return e;
  }
  return std::nullopt;
}

}  // namespace velmor::engine
