// TPFormSettings: the settings component a form carries. With no code on the
// form's side it restores, once the form's design has been read, the declared
// settings and the form's own position and size; it saves them again each
// time the form is hidden, closed or destroyed, through a filter chained in
// front of the form's messages; it keeps a most-recently-used file list for
// a menu; and it can take values from an application settings component.
//
// Messages pass through the filter like this (one save per showing):
//
//   WM_ENDSESSION(1)          -> WriteRunOnceEntry (when AutoRestartApp)
//   WM_SHOWWINDOW(1)          -> SavedSinceShow := False
//   WM_CLOSE, WM_QUIT,
//   WM_DESTROY, hidden        -> SaveSettings unless SavedSinceShow; SavedSinceShow := True
//   WM_DESTROY                -> unhook (the previous handler goes back into the form)
//   every message             -> the previous handler
//
//   // in a form design:
//   object pfsMain: TPFormSettings
//     CompanyName = 'Velmarin Software'
//     FormSaveOpt = [pfsLeft, pfsTop]
//     Settings = ('' 'mniShowToolbar.Checked' '' False)
//   end
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/componentlink.h"
#include "platform/forms/forms.h"
#include "platform/forms/menus.h"
#include "settings/psettings.h"

namespace morvik {

enum TPSaveLocationType : uint8_t { pslRegistry, pslStream, pslStorage, pslUser };
MORVIK_ENUM_TYPE(TPSaveLocationType, "pslRegistry", "pslStream", "pslStorage", "pslUser");
enum TPMRUDisplayType : uint8_t { pmdFileOnly, pmdFullPath, pmdAbbPath };
MORVIK_ENUM_TYPE(TPMRUDisplayType, "pmdFileOnly", "pmdFullPath", "pmdAbbPath");
enum TPMRUPlacement : uint8_t { pmpDescending, pmpBefore };
MORVIK_ENUM_TYPE(TPMRUPlacement, "pmpDescending", "pmpBefore");
enum TPFormSaveOpts : uint8_t { pfsLeft, pfsTop, pfsWidth, pfsHeight, pfsState };
MORVIK_ENUM_TYPE(TPFormSaveOpts, "pfsLeft", "pfsTop", "pfsWidth", "pfsHeight", "pfsState");
using TPFormSaveOpt = TSet<TPFormSaveOpts>;

MORVIK_EXCEPTION(EPFormSettingsException, Exception);

using TPEvMRUClick = TEvent<TObject*, TMenuItem*, const std::string&, int32_t>;
using TPEvSetFormKeyName = TEvent<TObject*, std::string&>;

// Tags of the menu items the MRU list makes.
inline constexpr int32_t kMRUItemTag = 46371;
inline constexpr int32_t kMRUSeparatorTag = 46358;

class TPFormSettings : public TPSettings {
  MORVIK_CLASS(TPFormSettings, TPSettings)
 public:
  // Raises EPFormSettingsException unless owner is a form.
  explicit TPFormSettings(TComponent* owner);
  ~TPFormSettings() override;

  // --- published
  TPFormSaveOpt GetFormSaveOpt() const { return formSaveOpt_; }
  void SetFormSaveOpt(TPFormSaveOpt v) { formSaveOpt_ = v; }
  TPSaveLocationType GetSaveLocation() const { return saveLocation_; }
  void SetSaveLocation(TPSaveLocationType v) { saveLocation_ = v; }
  TMenuItem* GetMRUMenuItem() const { return mruMenuItem_; }
  void SetMRUMenuItem(TMenuItem* value);
  int32_t GetMRULength() const { return mruLength_; }
  void SetMRULength(int32_t value);
  TPMRUDisplayType GetMRUDisplay() const { return mruDisplay_; }
  void SetMRUDisplay(TPMRUDisplayType value);
  int32_t GetMRUMaxItemWidth() const { return mruMaxItemWidth_; }
  void SetMRUMaxItemWidth(int32_t value);
  TPMRUPlacement GetMRUPlacement() const { return mruPlacement_; }
  void SetMRUPlacement(TPMRUPlacement value);
  bool GetMRUValidate() const { return mruValidate_; }
  void SetMRUValidate(bool value);
  int32_t GetMRUCount() const { return MRUFiles.Count(); }
  TPAppSettings* GetAppSettingsCtrl() const { return appSettingsCtrl_; }
  void SetAppSettingsCtrl(TPAppSettings* value);
  bool AddToRecentDocs = true;
  bool AutoRestartApp = false;
  TPEvMRUClick OnMRUClick;
  TPEvSetFormKeyName OnSetFormKeyName;

  // --- state
  TStringList MRUFiles;
  bool SavedSinceShow = false;
  bool CentreOnRestore = false;
  bool WasMainForm = false;
  bool MinimizedAtSave = false;
  bool LoadedOnce() const { return loadedOnce_; }
  TCustomForm* OwnerForm() const { return form_; }
  // The save the filter makes when the form is hidden, closed or destroyed: unless the values
  // were saved since the form was last shown (SavedSinceShow), or were never restored. True
  // when it saved.
  bool SaveUnlessSaved();

  // --- TPSettings
  void UserSave() override;
  void UserRestore() override;
  void SetCompanyName(const std::string& value) override { companyName_ = value; }
  void SetSoftwareName(const std::string& value) override { softwareName_ = value; }
  void SetSoftwareVersion(const std::string& value) override { softwareVersion_ = value; }
  void SetRegistryRootKey(TPRootKeyType value) override { registryRootKey_ = value; }
  void GetRegistryKey(std::string& key) override;
  void RegistrySave() override;
  void RegistryRestore() override;
  void Loaded() override;
  void DefineProperties(TFiler& filer) override;

  // Appends a declared setting unless one with the same Name, BoundProperty,
  // RelAppSetting and Encrypted is listed; false when it was not appended.
  bool AddDeclaredSetting(TPSetting* setting);
  static bool SameDeclaration(const TPSetting& a, const TPSetting& b);
  // Takes every related application setting's value (when linked to a living one).
  void PullAppValues();
  // The form key name after OnSetFormKeyName.
  std::string FormKeyName();
  // "PS" + SoftwareName + CompanyName, letters only, upper-cased, at most 20.
  std::string RunOnceValueName() const;
  void WriteRunOnceEntry();

  // --- form values
  using TFormValues = std::vector<std::unique_ptr<TPSetting>>;
  TFormValues CreateFormValues();
  void CollectFormValues(TFormValues& values);
  void ApplyFormValues(TFormValues& values);
  // The design's interface: -1 is "not stored".
  void PlaceForm(int32_t left, int32_t top, int32_t width, int32_t height,
                 const std::string& screenRes);
  void PlaceForm(const TStoredPlace& stored);
  // The monitors the form can be placed on (device pixels).
  virtual std::vector<TMonitor> Monitors() const;

  // --- most-recently-used list
  void RebuildMRUMenu();
  void RemoveMRUMenuItems();
  void ValidateMRUList();
  void MRUItemClick(TObject* sender);
  std::string MRUDisplayText(const std::string& fileName) const;
  // Puts fileName first (once), cut to MRULength, and rebuilds the menu.
  void AddMRUFile(const std::string& fileName);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  TLocation Location() const override;

 private:
  struct Hook;
  void HookFormWindowProc();
  void UnhookFormWindowProc();
  void FormWindowProc(TMessage& message);
  void ReadSettings(TReader& reader);
  void WriteSettings(TWriter& writer);
  // The menu item that holds the entries and the place of the first one.
  TMenuItem* MRUHost(int& position) const;
  bool Designing() const;

  TCustomForm* form_ = nullptr;
  std::shared_ptr<Hook> hook_;  // shared with the filter installed in the form
  bool loadedOnce_ = false;
  TPFormSaveOpt formSaveOpt_{pfsLeft, pfsTop, pfsWidth, pfsHeight, pfsState};
  TPSaveLocationType saveLocation_ = pslRegistry;
  TComponentLink<TMenuItem> mruMenuItem_{this};
  int32_t mruLength_ = 4;
  TPMRUDisplayType mruDisplay_ = pmdFullPath;
  int32_t mruMaxItemWidth_ = 200;
  TPMRUPlacement mruPlacement_ = pmpDescending;
  bool mruValidate_ = true;
  TPAppSettings* appSettingsCtrl_ = nullptr;
};

// True once the main form's settings component has saved; SetMainFormSaved records that,
// for good: nothing clears it.
bool MainFormSaved();
void SetMainFormSaved();

// Registers the settings library's components for designs.
void RegisterSettingsComponents();

}  // namespace morvik
