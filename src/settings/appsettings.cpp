/*
 * Keeps the application-wide settings that form settings components link to. Every instance sits
 * in a process-wide live list, so forms can check a stored pointer before using it. Company name,
 * software name and version, and the root key are passed on to each linked form as they are set.
 * After Loaded, the restored values are pushed to the linked forms. Saving and restoring go
 * through the registry or through the user events, one call per declared setting. The declared
 * list is streamed as Name and Encrypted pairs.
 */
#include <algorithm>

#include "platform/core/streaming/filer.h"
#include "settings/formsettings.h"
#include "settings/pregistry.h"
#include "settings/psettings.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TPAppSettings, TPSettings) {
  c.Property("SaveLocation", &TPAppSettings::SaveLocation);
}

std::vector<TPAppSettings*>& LiveAppSettings() {
  // A function-local static, so the list exists before any instance registers, whatever the static
  // initialisation order.
  static std::vector<TPAppSettings*> live;
  return live;
}

bool IsLiveAppSettings(const TPAppSettings* s) {
  const auto& live = LiveAppSettings();
  // Null is never live. The search is linear in the number of live instances.
  return s && std::find(live.begin(), live.end(), s) != live.end();
}

TPAppSettings::TPAppSettings(TComponent* owner) : TPSettings(owner) {
  // The check keeps the same address from being listed twice.
  if (!IsLiveAppSettings(this)) LiveAppSettings().push_back(this);
}

TPAppSettings::~TPAppSettings() {
  auto& live = LiveAppSettings();
  // Taken off the live list first, so from here on no form that checks liveness calls into this
  // instance.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // With the links cleared, setters run during the save forward to no form.
  linkedForms_.clear();
  try {
    SaveSettings();
  } catch (const std::exception&) {
    // A destructor cannot report; the values stay as the store had them.
  }
  // Runs whether the save succeeded or raised.
  DeleteSettings();
}

void TPAppSettings::Loaded() {
  TPSettings::Loaded();
  // In the designer nothing is read from the store and no form is updated.
  if (IsDesigning()) return;
  RestoreSettings();
  // Passing nullptr excludes no form, so every linked form pulls the restored values.
  UpdateLinkedForms(nullptr);
}

void TPAppSettings::SetCompanyName(const std::string& value) {
  companyName_ = value;
  for (TPFormSettings* f : linkedForms_) f->SetCompanyName(value);
}

void TPAppSettings::SetSoftwareName(const std::string& value) {
  softwareName_ = value;
  for (TPFormSettings* f : linkedForms_) f->SetSoftwareName(value);
}

void TPAppSettings::SetSoftwareVersion(const std::string& value) {
  softwareVersion_ = value;
  for (TPFormSettings* f : linkedForms_) f->SetSoftwareVersion(value);
}

void TPAppSettings::SetRegistryRootKey(TPRootKeyType value) {
  registryRootKey_ = value;
  for (TPFormSettings* f : linkedForms_) f->SetRegistryRootKey(value);
}

void TPAppSettings::GetRegistryKey(std::string& key) {
  key = KeyPath("AppSettings");
}

void TPAppSettings::RegistrySave() {
  TPRegistry reg;
  // Any other root key leaves TPRegistry at its own default root.
  if (RegistryRootKey() == prkLocalMachine) reg.SetRootKey(HKEY_LOCAL_MACHINE);
  std::string key;
  GetRegistryKey(key);
  for (TPSetting* s : Settings()) s->SaveToRegistry(reg, key, SaveAll);
  reg.Commit();  // a store that cannot take the pass raises, like any registry error
}

void TPAppSettings::RegistryRestore() {
  TPRegistry reg;
  if (RegistryRootKey() == prkLocalMachine) reg.SetRootKey(HKEY_LOCAL_MACHINE);
  std::string key;
  GetRegistryKey(key);
  // Restoring only reads, so there is no Commit here.
  for (TPSetting* s : Settings()) s->LoadFromRegistry(reg, key);
}

void TPAppSettings::UserSave() {
  // Without a handler the user location does nothing. Otherwise the handler gets each setting
  // once, in list order.
  if (!OnUserSave) return;
  for (TPSetting* s : Settings()) OnUserSave(this, s);
}

void TPAppSettings::UserRestore() {
  if (!OnUserRestore) return;
  for (TPSetting* s : Settings()) OnUserRestore(this, s);
}

void TPAppSettings::LinkFormSettings(TPFormSettings* form) {
  // A second link of the same form is ignored. A new link makes the form take the current values
  // at once.
  if (std::find(linkedForms_.begin(), linkedForms_.end(), form) != linkedForms_.end()) return;
  linkedForms_.push_back(form);
  form->PullAppValues();
}

void TPAppSettings::UnlinkFormSettings(TPFormSettings* form) {
  linkedForms_.erase(std::remove(linkedForms_.begin(), linkedForms_.end(), form),
                     linkedForms_.end());
}

void TPAppSettings::UpdateLinkedForms(TPFormSettings* except) {
  // Iterates a copy, so changes to linkedForms_ made during a pull cannot invalidate the loop.
  for (TPFormSettings* f : std::vector<TPFormSettings*>(linkedForms_))
    if (f != except) f->PullAppValues();
}

void TPAppSettings::GetAppValue(const std::string& name, TPSettingValue& value) const {
  // Reset first, so an unknown name gives a default value instead of whatever the caller passed
  // in.
  value = TPSettingValue();
  if (const TPSetting* s = FindSetting(name)) value = s->Value;
}

// "Settings" = a list of pairs: Name (string), Encrypted (Boolean).
void TPAppSettings::DefineProperties(TFiler& filer) {
  TPSettings::DefineProperties(filer);
  filer.DefineProperty("Settings", ObjProc<&TPAppSettings::ReadSettings>(this),
                       ObjProc<&TPAppSettings::WriteSettings>(this), !Settings().empty());
}

void TPAppSettings::ReadSettings(TReader& reader) {
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    // Created without an owner. If a read fails it is deleted and the error passed on, so a
    // half-read setting never enters the list.
    auto* s = new TPSetting(nullptr);
    try {
      s->Name = reader.ReadString();
      s->Encrypted = reader.ReadBoolean();
    } catch (...) {
      delete s;
      throw;
    }
    Settings().push_back(s);
  }
  reader.ReadListEnd();
}

void TPAppSettings::WriteSettings(TWriter& writer) {
  writer.WriteListBegin();
  for (TPSetting* s : Settings()) {
    writer.WriteString(s->Name);
    writer.WriteBoolean(s->Encrypted);
  }
  writer.WriteListEnd();
}

}  // namespace morvik
