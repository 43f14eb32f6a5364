// TPSettings: the abstract settings container, and TPAppSettings, the one for
// application-wide values.
//
// A container owns an ordered list of settings, names the registry key they
// live under ("Software\<CompanyName>\<SoftwareName>\<SoftwareVersion>\<tail>",
// empty parts left out with their "\"), and runs the save and restore
// sequences at the moments its descendant chooses:
//
//   save:     OnPreSave, [OnAutoSave(Continue) -> RegistrySave | UserSave], OnPostSave
//   restore:  OnPreRestore, [OnAutoRestore(Continue) -> RegistryRestore | UserRestore],
//             OnPostRestore
//
//   TPSetting* proxy = pfsMain->SettingByName("Proxy");   // raises when missing
//   if (TPSetting* s = pfsMain->FindSetting("Ad URL")) url = s->AsString();
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/registry/registry.h"
#include "settings/psetting.h"

namespace morvik {

enum TPRootKeyType : uint8_t { prkCurrentUser, prkLocalMachine };
MORVIK_ENUM_TYPE(TPRootKeyType, "prkCurrentUser", "prkLocalMachine");
enum TPAppSaveLocType : uint8_t { palRegistry, palUser };
MORVIK_ENUM_TYPE(TPAppSaveLocType, "palRegistry", "palUser");

MORVIK_EXCEPTION(EPSettingsException, Exception);

using TPEvUserSave = TEvent<TObject*, TPSetting*>;
using TPEvUserRestore = TEvent<TObject*, TPSetting*>;
using TPEvAutoSave = TEvent<TObject*, bool&>;
using TPEvAutoRestore = TEvent<TObject*, bool&>;

// The declared settings of a container, in declaration order. Anyone may read them and
// append one; taking one out is the container's business (TPSettings::RemoveSetting,
// DeleteSettings).
class TPSettingList {
 public:
  using const_iterator = std::vector<TPSetting*>::const_iterator;
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  TPSetting* operator[](size_t index) const { return items_[index]; }
  void push_back(TPSetting* setting) { items_.push_back(setting); }

 private:
  friend class TPSettings;
  std::vector<TPSetting*> items_;
};

class TPSettings : public TComponent {
  MORVIK_CLASS(TPSettings, TComponent)
 public:
  explicit TPSettings(TComponent* owner);
  ~TPSettings() override;

  // The declared settings in declaration order. Who frees them is the
  // descendant's rule.
  TPSettingList& Settings() { return settings_; }
  const TPSettingList& Settings() const { return settings_; }

  const std::string& CompanyName() const { return companyName_; }
  const std::string& SoftwareName() const { return softwareName_; }
  const std::string& SoftwareVersion() const { return softwareVersion_; }
  TPRootKeyType RegistryRootKey() const { return registryRootKey_; }
  bool SaveAll = true;

  // The first setting whose Name is name exactly; SettingByName raises
  // EPSettingsException "No such setting: "name"" where FindSetting gives null.
  TPSetting* SettingByName(const std::string& name) const;
  TPSetting* FindSetting(const std::string& name) const;

  void SaveSettings();
  void RestoreSettings();

  TPEvUserSave OnUserSave;
  TPEvUserRestore OnUserRestore;
  TNotifyEvent OnPreSave;
  TNotifyEvent OnPostSave;
  TNotifyEvent OnPreRestore;
  TNotifyEvent OnPostRestore;
  TPEvAutoSave OnAutoSave;
  TPEvAutoRestore OnAutoRestore;

  // --- what a descendant implements (abstract here: raise EAbstractError)
  virtual void UserSave();
  virtual void UserRestore();
  virtual void SetCompanyName(const std::string& value);
  virtual void SetSoftwareName(const std::string& value);
  virtual void SetSoftwareVersion(const std::string& value);
  virtual void SetRegistryRootKey(TPRootKeyType value);
  virtual void GetRegistryKey(std::string& key);
  virtual void RegistrySave();
  virtual void RegistryRestore();

 protected:
  enum class TLocation { Registry, User, None };
  // Where the descendant's SaveLocation points.
  virtual TLocation Location() const { return TLocation::None; }
  // "Software\" + the non-empty name parts, each with its "\", + tail.
  std::string KeyPath(const std::string& tail) const;
  HKEY RootHandle() const;
  // Takes component out of the list when it is listed; only its address is compared (it may
  // be a setting being freed). Returns whether it was listed.
  bool RemoveSetting(const TComponent* component);
  // Frees every listed setting, last first, and empties the list.
  void DeleteSettings();

  std::string companyName_;
  std::string softwareName_;
  std::string softwareVersion_;
  TPRootKeyType registryRootKey_ = prkCurrentUser;

 private:
  TPSettingList settings_;
};

class TPFormSettings;

// Application-wide settings: named values under "...\AppSettings", restored
// when loaded, saved when freed, and handed to the form settings components
// that link to it.
class TPAppSettings : public TPSettings {
  MORVIK_CLASS(TPAppSettings, TPSettings)
 public:
  explicit TPAppSettings(TComponent* owner);
  ~TPAppSettings() override;

  TPAppSaveLocType SaveLocation = palRegistry;

  void UserSave() override;
  void UserRestore() override;
  void SetCompanyName(const std::string& value) override;
  void SetSoftwareName(const std::string& value) override;
  void SetSoftwareVersion(const std::string& value) override;
  void SetRegistryRootKey(TPRootKeyType value) override;
  void GetRegistryKey(std::string& key) override;
  void RegistrySave() override;
  void RegistryRestore() override;
  void Loaded() override;
  void DefineProperties(TFiler& filer) override;

  void LinkFormSettings(TPFormSettings* form);
  void UnlinkFormSettings(TPFormSettings* form);
  void UpdateLinkedForms(TPFormSettings* except);
  // A copy of the named setting's value; empty when there is none.
  void GetAppValue(const std::string& name, TPSettingValue& value) const;
  const std::vector<TPFormSettings*>& LinkedForms() const { return linkedForms_; }

 protected:
  TLocation Location() const override {
    return SaveLocation == palUser ? TLocation::User : TLocation::Registry;
  }

 private:
  void ReadSettings(TReader& reader);
  void WriteSettings(TWriter& writer);

  std::vector<TPFormSettings*> linkedForms_;
};

// Every application settings component that exists, in creation order.
std::vector<TPAppSettings*>& LiveAppSettings();
bool IsLiveAppSettings(const TPAppSettings* s);

}  // namespace morvik
