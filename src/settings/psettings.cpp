/*
 * Implements the abstract settings container: it registers the streamed properties and events,
 * seeds the company name from the machine's registered organisation, keeps the settings list, and
 * finds settings by name. SaveSettings and RestoreSettings fire the Pre event, then run the
 * registry or user step that Location picks, then the Post event. KeyPath and RootHandle tell a
 * descendant where in the registry to work. Every location-specific step here raises
 * EAbstractError, so only a descendant that overrides them can save or restore.
 */
#include "settings/psettings.h"

#include <algorithm>

#include "settings/pregistry.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TPSettings, TComponent) {
  c.Property("CompanyName", &TPSettings::CompanyName, &TPSettings::SetCompanyName);
  c.Property("SoftwareName", &TPSettings::SoftwareName, &TPSettings::SetSoftwareName);
  c.Property("SoftwareVersion", &TPSettings::SoftwareVersion, &TPSettings::SetSoftwareVersion);
  c.Property("RegistryRootKey", &TPSettings::RegistryRootKey, &TPSettings::SetRegistryRootKey);
  c.Property("SaveAll", &TPSettings::SaveAll).Default(true);
  c.Event("OnUserSave", &TPSettings::OnUserSave);
  c.Event("OnUserRestore", &TPSettings::OnUserRestore);
  c.Event("OnPreSave", &TPSettings::OnPreSave);
  c.Event("OnPostRestore", &TPSettings::OnPostRestore);
  c.Event("OnPostSave", &TPSettings::OnPostSave);
  c.Event("OnPreRestore", &TPSettings::OnPreRestore);
  c.Event("OnAutoSave", &TPSettings::OnAutoSave);
  c.Event("OnAutoRestore", &TPSettings::OnAutoRestore);
}

TPSettings::TPSettings(TComponent* owner) : TComponent(owner) {
  // The machine's registered organisation is the default company name.
  try {
    // The key is opened read-only. A missing key or value leaves companyName_ at its empty initial
    // value.
    TPRegistry reg;
    reg.SetAccess(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", false) &&
        reg.ValueExists("RegisteredOrganization"))
      companyName_ = reg.ReadString("RegisteredOrganization");
  } catch (const std::exception&) {
    // A value of another type must not stop a form from being built; the
    // designed company name follows anyway.
    companyName_.clear();
  }
}

TPSettings::~TPSettings() = default;

// The settings are not freed here. Only the entry's address is compared, so a setting already
// being destroyed is never dereferenced.
bool TPSettings::RemoveSetting(const TComponent* component) {
  auto& list = settings_.items_;
  const auto listed = std::find(list.begin(), list.end(), component);
  if (listed == list.end()) return false;
  list.erase(listed);
  return true;
}

void TPSettings::DeleteSettings() {
  auto& list = settings_.items_;
  // Freeing back() before pop_back keeps the list free of dangling pointers if a setting's
  // destructor looks at it.
  while (!list.empty()) {
    delete list.back();
    list.pop_back();
  }
}

TPSetting* TPSettings::FindSetting(const std::string& name) const {
  // This is a linear scan. With duplicate names, the earlier declared setting wins.
  for (TPSetting* s : settings_)
    if (s->Name == name) return s;
  return nullptr;
}

TPSetting* TPSettings::SettingByName(const std::string& name) const {
  TPSetting* s = FindSetting(name);
  if (!s) throw EPSettingsException(Format("No such setting: \"%s\"", name.c_str()));
  return s;
}

void TPSettings::SaveSettings() {
  OnPreSave(this);
  // OnPreSave and OnPostSave fire even while designing. Only the storage step is skipped.
  if (!IsDesigning()) {
    switch (Location()) {
      case TLocation::Registry: {
        bool go = true;
        // A handler can set go to false to veto the registry save. The user path has no such veto.
        OnAutoSave(this, go);
        if (go) RegistrySave();
        break;
      }
      case TLocation::User:
        UserSave();
        break;
      case TLocation::None:
        break;
    }
  }
  OnPostSave(this);
}

void TPSettings::RestoreSettings() {
  // Unlike saving, restoring while designing returns before any event fires.
  if (IsDesigning()) return;
  OnPreRestore(this);
  switch (Location()) {
    case TLocation::Registry: {
      bool go = true;
      OnAutoRestore(this, go);
      if (go) RegistryRestore();
      break;
    }
    case TLocation::User:
      UserRestore();
      break;
    case TLocation::None:
      break;
  }
  OnPostRestore(this);
}

std::string TPSettings::KeyPath(const std::string& tail) const {
  std::string key = "Software\\";
  // For example, company "Co", an empty software name, version "2" and tail "AppSettings" give
  // "Software\Co\2\AppSettings".
  for (const std::string* part : {&companyName_, &softwareName_, &softwareVersion_})
    if (!part->empty()) key += *part + "\\";
  return key + tail;
}

HKEY TPSettings::RootHandle() const {
  // Any value other than prkLocalMachine maps to HKEY_CURRENT_USER.
  return registryRootKey_ == prkLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void TPSettings::UserSave() {
  AbstractError();
}
void TPSettings::UserRestore() {
  AbstractError();
}
void TPSettings::SetCompanyName(const std::string&) {
  AbstractError();
}
void TPSettings::SetSoftwareName(const std::string&) {
  AbstractError();
}
void TPSettings::SetSoftwareVersion(const std::string&) {
  AbstractError();
}
void TPSettings::SetRegistryRootKey(TPRootKeyType) {
  AbstractError();
}
void TPSettings::GetRegistryKey(std::string&) {
  AbstractError();
}
void TPSettings::RegistrySave() {
  AbstractError();
}
void TPSettings::RegistryRestore() {
  AbstractError();
}

}  // namespace morvik
