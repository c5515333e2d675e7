/*
 * Builds the remote roots and local folders as strings that end in a slash, so callers can append
 * file names directly.
 */
#include "host/content/VlBuild.h"

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentSystem.h"

namespace velmor::host {

using engine::Application;

std::string VlBuild::DefaultRoot(const char* path) {
  // Trailing slashes are stripped from a copy, so "host//" with "/update/bg/" gives
  // "host/update/bg/".
  std::string host = Application::settings().contentHost;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + path;
}

std::string& VlBuild::catalog_url() {
  // Computed on the first call only; a later change of the host setting does not reach it.
  static std::string url = DefaultRoot("/update/catalog/");
  return url;
}

std::string& VlBuild::bg_url() {
  static std::string url = DefaultRoot("/update/bg/");
  return url;
}

std::string VlBuild::getCatalogPath() { return Application::writableDataPath() + "/aa/"; }

std::string VlBuild::getAACatalogPath() {
  return Application::writableDataPath() + "/" +
         engine::content::ContentSystem::CatalogCacheFolderName() + "/";
}

}  // namespace velmor::host
