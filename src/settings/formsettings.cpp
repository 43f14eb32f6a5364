/*
 * Saves and restores one form's settings and must be owned by a form. Outside the designer it
 * filters the form's messages: a close, hide, quit or destroy saves once per showing, and Loaded
 * restores the first time it runs. What is stored is the declared settings plus form values
 * (edges, main-form flag, state, screen resolution, recent-file list) built fresh for each pass.
 * These go to the registry or to the user events. Company, software name and version, and related
 * values come from an optional linked TPAppSettings. It also keeps a most-recently-used file list
 * and the menu items that show it.
 */
#include "settings/formsettings.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QFontMetrics>
#include <QWidget>

#include "platform/core/streaming/filer.h"
#include "settings/pregistry.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TPFormSettings, TPSettings) {
  // The default is the full option set; the constructor narrows it from the form's border style.
  c.Property("FormSaveOpt", &TPFormSettings::GetFormSaveOpt, &TPFormSettings::SetFormSaveOpt)
      .Default(TPFormSaveOpt{pfsLeft, pfsTop, pfsWidth, pfsHeight, pfsState});
  c.Property("SaveLocation", &TPFormSettings::GetSaveLocation, &TPFormSettings::SetSaveLocation);
  c.Property("MRUMenuItem", &TPFormSettings::GetMRUMenuItem, &TPFormSettings::SetMRUMenuItem);
  // SetMRULength accepts only 0 to 9.
  c.Property("MRULength", &TPFormSettings::GetMRULength, &TPFormSettings::SetMRULength).Default(4);
  c.Property("MRUDisplay", &TPFormSettings::GetMRUDisplay, &TPFormSettings::SetMRUDisplay)
      .Default(pmdFullPath);
  // SetMRUMaxItemWidth accepts only 100 to 300 pixels.
  c.Property("MRUMaxItemWidth", &TPFormSettings::GetMRUMaxItemWidth,
             &TPFormSettings::SetMRUMaxItemWidth)
      .Default(200);
  c.Property("MRUPlacement", &TPFormSettings::GetMRUPlacement, &TPFormSettings::SetMRUPlacement)
      .Default(pmpDescending);
  c.Property("AppSettingsCtrl", &TPFormSettings::GetAppSettingsCtrl,
             &TPFormSettings::SetAppSettingsCtrl);
  c.Property("AddToRecentDocs", &TPFormSettings::AddToRecentDocs).Default(true);
  c.Property("AutoRestartApp", &TPFormSettings::AutoRestartApp).Default(false);
  c.Property("MRUValidate", &TPFormSettings::GetMRUValidate, &TPFormSettings::SetMRUValidate)
      .Default(true);
  // Published with a getter only, so designs cannot set it.
  c.Property("MRUCount", &TPFormSettings::GetMRUCount);
  c.Event("OnMRUClick", &TPFormSettings::OnMRUClick);
  c.Event("OnSetFormKeyName", &TPFormSettings::OnSetFormKeyName);
}

void RegisterSettingsComponents() {
  // Base settings classes are registered before these two.
  RegisterSettingsClasses();
  RegisterClasses<TPFormSettings, TPAppSettings>();
}

namespace {

bool& MainFormSavedFlag() {
  // Process-wide. It is set after a save of the application's main form and never reset.
  static bool saved = false;
  return saved;
}

}  // namespace

bool MainFormSaved() {
  return MainFormSavedFlag();
}

void SetMainFormSaved() {
  MainFormSavedFlag() = true;
}

// The filter installed in the form refers to its component through this
// record, so that a component freed before its form's window leaves a filter
// that only passes messages on instead of a dangling one.
struct TPFormSettings::Hook {
  // Cleared when the component unhooks or is destroyed; the filter then only forwards.
  TPFormSettings* component = nullptr;
  // The handler in place when the filter was installed, to which every message goes on.
  TWndMethod previous;
};

TPFormSettings::TPFormSettings(TComponent* owner) : TPSettings(owner) {
  form_ = dynamic_cast<TCustomForm*>(owner);
  // A non-form owner makes construction fail with an exception.
  if (!form_) throw EPFormSettingsException("Parent must be a TCustomForm descendent");
  // In the designer no filter is installed, so messages reach the form untouched.
  if (!Designing()) HookFormWindowProc();

  // Defaults taken from the form's own style; streamed values come later.
  if (dynamic_cast<TForm*>(form_)) {
    // Border style sets the defaults. For example, a bsDialog form saves only Left and Top and
    // keeps no recent-file list, while bsNone saves nothing.
    switch (form_->GetBorderStyle()) {
      case TFormBorderStyle::bsNone:
        formSaveOpt_ = {};
        mruLength_ = 0;
        break;
      case TFormBorderStyle::bsSingle:
      case TFormBorderStyle::bsDialog:
      case TFormBorderStyle::bsToolWindow:
        formSaveOpt_ = {pfsLeft, pfsTop};
        mruLength_ = 0;
        break;
      case TFormBorderStyle::bsSizeable:
      case TFormBorderStyle::bsSizeToolWin:
        if (!form_->GetBorderIcons().Contains(TBorderIcon::biMinimize) &&
            !form_->GetBorderIcons().Contains(TBorderIcon::biMaximize))
          formSaveOpt_.Exclude(pfsState);
        break;
    }
    // pslStream maps to TLocation::None in Location(), so an MDI child stores nothing in the
    // registry or through the user events.
    if (form_->GetFormStyle() == TFormStyle::fsMDIChild) saveLocation_ = pslStream;
    if (form_->GetPosition() == TPosition::poScreenCenter && !Designing()) {
      // The system places the form; the restore centres it when nothing is stored.
      form_->SetPosition(TPosition::poDefaultPosOnly);
      CentreOnRestore = true;
    }
  }
}

TPFormSettings::~TPFormSettings() {
  if (appSettingsCtrl_ && IsLiveAppSettings(appSettingsCtrl_))
    appSettingsCtrl_->UnlinkFormSettings(this);
  RemoveMRUMenuItems();
  // Freed before its form's window: the filter stays in the chain but only
  // passes messages on from now.
  if (hook_) hook_->component = nullptr;
}

bool TPFormSettings::Designing() const {
  // True when either this component or its form is being designed.
  return IsDesigning() || (form_ && form_->IsDesigning());
}

TPSettings::TLocation TPFormSettings::Location() const {
  switch (saveLocation_) {
    case pslRegistry:
      return TLocation::Registry;
    case pslUser:
      return TLocation::User;
    // pslStream and any other value give None.
    default:
      return TLocation::None;
  }
}

// --- the message filter ----------------------------------------------------------

void TPFormSettings::HookFormWindowProc() {
  // The record is shared between this component and the installed filter.
  hook_ = std::make_shared<Hook>();
  hook_->component = this;
  hook_->previous = form_->GetWindowProc();
  // The filter keeps its own reference to the hook record, so it stays valid
  // as long as the form holds the filter.
  std::shared_ptr<Hook> record = hook_;
  // The lambda owns a reference to the record, so the record outlives this component for as long
  // as the form keeps the filter.
  form_->SetWindowProc([record](TMessage& m) {
    if (record->component) {
      record->component->FormWindowProc(m);
    } else if (record->previous) {
      // With the component gone, messages go to the previous handler, or are dropped when there is
      // none.
      record->previous(m);
    }
  });
}

void TPFormSettings::UnhookFormWindowProc() {
  if (!hook_) return;
  // At WM_DESTROY the filters unhook in chain order, so putting our previous
  // handler back leaves the form with its own handler after the last one.
  form_->SetWindowProc(hook_->previous);
  // Clearing component also quiets any copy of the filter still held further down the chain.
  hook_->component = nullptr;
  hook_.reset();
}

void TPFormSettings::FormWindowProc(TMessage& message) {
  // Everything that follows may unhook: keep what the message goes on to.
  const TWndMethod previous = hook_ ? hook_->previous : TWndMethod();

  // A WM_ENDSESSION with low byte 1 means the session really ends; with AutoRestartApp a restart
  // entry is written.
  if (message.Msg == WM_ENDSESSION && (message.WParam & 0xFF) == 1) WriteRunOnceEntry();
  // Showing the window re-arms the save, so the next close or hide stores again.
  if (message.Msg == WM_SHOWWINDOW && (message.WParam & 0xFF) == 1) SavedSinceShow = false;
  // The application minimised after a save made while not minimised re-arms the save, so the
  // minimised state gets stored.
  if (message.Msg == WM_WINDOWPOSCHANGED && Application && Application->Minimized() &&
      !MinimizedAtSave)
    SavedSinceShow = false;

  bool trigger = message.Msg == WM_CLOSE || message.Msg == WM_QUIT || message.Msg == WM_DESTROY;
  // Only a position change that carries SWP_HIDEWINDOW counts as a trigger; all other position
  // changes do not.
  if (message.Msg == WM_WINDOWPOSCHANGED && message.LParam != 0) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(message.LParam);
    trigger = (pos->flags & SWP_HIDEWINDOW) != 0;
  }
  if (trigger) SaveUnlessSaved();
  // The unhook waits for the first Loaded; before that, the filter stays in the chain.
  if (message.Msg == WM_DESTROY && loadedOnce_) UnhookFormWindowProc();
  // Forwarded through the handler copied at the top, which still holds after an unhook.
  if (previous) previous(message);
}

bool TPFormSettings::SaveUnlessSaved() {
  // At most one save per showing. Nothing is saved before the first Loaded, so defaults never
  // overwrite stored values.
  if (SavedSinceShow || !loadedOnce_) return false;
  SaveSettings();
  SavedSinceShow = true;
  // Marks the process-wide flag that Notification checks.
  if (Application && Application->MainForm() == form_) SetMainFormSaved();
  return true;
}

// --- loading and the declared settings --------------------------------------------

void TPFormSettings::Loaded() {
  TPSettings::Loaded();
  // Only the first Loaded acts; later calls just keep loadedOnce_ set.
  if (!loadedOnce_) {
    if (Designing()) {
      // In the designer the settings only find their bound components.
      for (TPSetting* s : Settings()) s->LocateBoundComponent();
    } else {
      // Defaults are taken from the bound properties before the restore overwrites them.
      for (TPSetting* s : Settings()) s->CaptureDefault();
      RestoreSettings();
    }
  }
  loadedOnce_ = true;
}

bool TPFormSettings::SameDeclaration(const TPSetting& a, const TPSetting& b) {
  // Value is not compared; two settings are the same declaration when these four fields match.
  return a.Name == b.Name && a.BoundProperty == b.BoundProperty &&
         a.RelAppSetting == b.RelAppSetting && a.Encrypted == b.Encrypted;
}

bool TPFormSettings::AddDeclaredSetting(TPSetting* setting) {
  for (TPSetting* s : Settings())
    if (SameDeclaration(*s, *setting)) return false;
  Settings().push_back(setting);
  return true;
}

void TPFormSettings::DefineProperties(TFiler& filer) {
  TPSettings::DefineProperties(filer);
  bool hasData = !Settings().empty();
  // Against an ancestor, the list is written only when its length or a declaration at the same
  // index differs. For example, ancestor A,B and this A,B write nothing, while A,C is written.
  if (const auto* ancestor = dynamic_cast<const TPFormSettings*>(filer.Ancestor())) {
    const auto& mine = Settings();
    const auto& theirs = ancestor->Settings();
    hasData = mine.size() != theirs.size();
    for (size_t i = 0; !hasData && i < mine.size(); ++i)
      hasData = !SameDeclaration(*mine[i], *theirs[i]);
  }
  filer.DefineProperty("Settings", ObjProc<&TPFormSettings::ReadSettings>(this),
                       ObjProc<&TPFormSettings::WriteSettings>(this), hasData);
}

// "Settings" = a list of four values per declared setting: Name,
// BoundProperty, RelAppSetting (strings) and Encrypted (Boolean).
void TPFormSettings::ReadSettings(TReader& reader) {
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    // All four values are read before a setting is allocated, so a read error leaves nothing
    // behind.
    std::string name = reader.ReadString();
    std::string bound = reader.ReadString();
    std::string related = reader.ReadString();
    const bool encrypted = reader.ReadBoolean();
    // The owner is this component in the designer and the form otherwise, so a rejected duplicate
    // is still freed by its owner.
    auto* s = new TPSetting(Designing() ? static_cast<TComponent*>(this) : Owner());
    s->Name = std::move(name);
    s->BoundProperty = std::move(bound);
    s->RelAppSetting = std::move(related);
    s->Encrypted = encrypted;
    AddDeclaredSetting(s);  // a duplicate stays with its owner, unlisted
  }
  reader.ReadListEnd();
}

void TPFormSettings::WriteSettings(TWriter& writer) {
  writer.WriteListBegin();
  for (TPSetting* s : Settings()) {
    // Updates the bound reference to a renamed component before it is written.
    if (!s->BoundProperty.empty()) s->FollowComponentRename();
    writer.WriteString(s->Name);
    writer.WriteString(s->BoundProperty);
    writer.WriteString(s->RelAppSetting);
    writer.WriteBoolean(s->Encrypted);
  }
  writer.WriteListEnd();
}

void TPFormSettings::Notification(TComponent* component, TOperation operation) {
  TPSettings::Notification(component, operation);
  // Only removal notices with a component go further.
  if (operation != TOperation::opRemove || !component) return;
  // Lets the menu item reference drop a freed item.
  mruMenuItem_.Notification(component, operation);
  // A declared setting freed before its component leaves the list. The notice
  // comes from ~TComponent, when the object is no longer a TPSetting: it is
  // found by its address alone.
  if (RemoveSetting(component)) return;
  // Once the main form has saved, the remaining cleanup is skipped.
  if (MainFormSaved()) return;
  // Set through SetAppSettingsCtrl's FreeNotification, so a freed TPAppSettings is forgotten here.
  if (component == appSettingsCtrl_) appSettingsCtrl_ = nullptr;
  // Out of the list before it is freed: its freeing notifies this component again.
  for (size_t i = 0; i < Settings().size();) {
    TPSetting* s = Settings()[i];
    if (s->BoundComponent == component) {
      // The index is not advanced, because removing shrinks the list and the next entry moves into
      // slot i.
      RemoveSetting(s);
      delete s;
    } else {
      ++i;
    }
  }
}

// --- keys and the two storage locations ----------------------------------------------

std::string TPFormSettings::FormKeyName() {
  std::string name = form_->GetName();
  // The form's name is the default; the event may replace it.
  OnSetFormKeyName(this, name);
  return name;
}

void TPFormSettings::GetRegistryKey(std::string& key) {
  key = KeyPath(FormKeyName());
}

void TPFormSettings::RegistrySave() {
  TPRegistry reg;
  // Any other root key uses TPRegistry's default root.
  if (RegistryRootKey() == prkLocalMachine) reg.SetRootKey(HKEY_LOCAL_MACHINE);
  std::string key;
  GetRegistryKey(key);
  for (TPSetting* s : Settings()) s->SaveToRegistry(reg, key, SaveAll);
  // Form values are built fresh with their defaults, filled from the window, and written after the
  // declared settings.
  TFormValues values = CreateFormValues();
  CollectFormValues(values);
  for (auto& v : values) v->SaveToRegistry(reg, key, SaveAll);
  while (!values.empty()) values.pop_back();  // freed last to first
  // Commit comes after both groups, so a failing store raises before anything is reported as
  // saved.
  reg.Commit();  // a store that cannot take the pass raises, like any registry error
}

void TPFormSettings::RegistryRestore() {
  TPRegistry reg;
  if (RegistryRootKey() == prkLocalMachine) reg.SetRootKey(HKEY_LOCAL_MACHINE);
  std::string key;
  GetRegistryKey(key);
  for (TPSetting* s : Settings()) s->LoadFromRegistry(reg, key);
  // Values start at -1, false or empty. An entry missing from the store keeps its -1, which
  // ApplyFormValues reads as not stored.
  TFormValues values = CreateFormValues();
  for (auto& v : values) v->LoadFromRegistry(reg, key);
  ApplyFormValues(values);
  while (!values.empty()) values.pop_back();
}

void TPFormSettings::UserSave() {
  // Without a handler nothing is saved; otherwise the handler sees the declared settings first,
  // then the form values.
  if (!OnUserSave) return;
  for (TPSetting* s : Settings()) OnUserSave(this, s);
  TFormValues values = CreateFormValues();
  CollectFormValues(values);
  for (auto& v : values) OnUserSave(this, v.get());
  while (!values.empty()) values.pop_back();
}

void TPFormSettings::UserRestore() {
  if (!OnUserRestore) return;
  for (TPSetting* s : Settings()) OnUserRestore(this, s);
  TFormValues values = CreateFormValues();
  // The handler fills each form value, and then they are applied to the form.
  for (auto& v : values) OnUserRestore(this, v.get());
  ApplyFormValues(values);
  while (!values.empty()) values.pop_back();
}

std::string TPFormSettings::RunOnceValueName() const {
  std::string name;
  // Keeps only letters, upper-cased, from "PS" + software name + company name, up to 20. For
  // example, "Edit 2" and "Tools Ltd" give "PSEDITTOOLSLTD".
  for (char c : "PS" + SoftwareName() + CompanyName()) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') name += c;
    if (name.size() == 20) break;
  }
  return name;
}

void TPFormSettings::WriteRunOnceEntry() {
  if (!AutoRestartApp) return;
  TPRegistry reg;
  // If the key cannot be opened, nothing is written.
  if (!reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true)) return;
  std::error_code ec;
  // The value is the program path in quotes; a failed lookup leaves the path empty.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  reg.WriteString(RunOnceValueName(), "\"" + exe + "\"");
}

// --- application settings ------------------------------------------------------------

void TPFormSettings::SetAppSettingsCtrl(TPAppSettings* value) {
  // Only a live previous control is told to unlink.
  if (appSettingsCtrl_ && IsLiveAppSettings(appSettingsCtrl_))
    appSettingsCtrl_->UnlinkFormSettings(this);
  appSettingsCtrl_ = value;
  if (!value) return;
  // Makes the control's freeing reach Notification, which then clears appSettingsCtrl_.
  value->FreeNotification(this);
  companyName_ = value->CompanyName();
  softwareName_ = value->SoftwareName();
  softwareVersion_ = value->SoftwareVersion();
  // The names are copied before linking, because LinkFormSettings makes this form pull related
  // values at once.
  value->LinkFormSettings(this);
}

void TPFormSettings::PullAppValues() {
  // A freed control is ignored.
  if (!appSettingsCtrl_ || !IsLiveAppSettings(appSettingsCtrl_)) return;
  for (TPSetting* s : Settings()) {
    if (s->RelAppSetting.empty()) continue;
    TPSettingValue v;
    // An unknown related name gives a default value, which is still written to the bound property.
    appSettingsCtrl_->GetAppValue(s->RelAppSetting, v);
    s->Value = v;
    s->WriteBoundProperty();
  }
}

// --- form values ------------------------------------------------------------------

namespace {

std::unique_ptr<TPSetting> FormValue(const char* name) {
  auto s = std::make_unique<TPSetting>(nullptr);
  s->Name = name;
  return s;
}

}  // namespace

TPFormSettings::TFormValues TPFormSettings::CreateFormValues() {
  TFormValues values;
  // With the default options this builds Left, Top, Width, Height, MainForm, State and ScreenRes,
  // plus MRUList when the length is above 0: eight values.
  const std::pair<TPFormSaveOpts, const char*> edges[] = {
      {pfsLeft, "Left"}, {pfsTop, "Top"}, {pfsWidth, "Width"}, {pfsHeight, "Height"}};
  for (const auto& [opt, name] : edges)
    if (formSaveOpt_.Contains(opt)) {
      values.push_back(FormValue(name));
      values.back()->SetAsInteger(-1);
    }
  if (formSaveOpt_.Contains(pfsState)) {
    values.push_back(FormValue("MainForm"));
    values.back()->SetAsBoolean(false);
    values.push_back(FormValue("State"));
    values.back()->SetAsInteger(-1);
  }
  // ScreenRes is kept whenever any option is set.
  if (!formSaveOpt_.Empty()) {
    values.push_back(FormValue("ScreenRes"));
    values.back()->SetAsString("");
  }
  if (mruLength_ > 0) values.push_back(FormValue("MRUList"));
  return values;
}

void TPFormSettings::CollectFormValues(TFormValues& values) {
  // The normal-position rectangle, frame included, as the window has it now: the form keeps
  // its restored bounds while it is minimised or maximised.
  const TRect normal = form_->NormalBounds();
  const int32_t left = normal.Left, top = normal.Top;
  // Width and height come from the frame-inclusive normal rectangle.
  const int32_t width = normal.Right - normal.Left, height = normal.Bottom - normal.Top;
  const bool isMain = Application && Application->MainForm() == form_;
  for (auto& v : values) {
    const std::string& n = v->Name;
    if (n == "Left") {
      v->SetAsInteger(left);
    } else if (n == "Top") {
      v->SetAsInteger(top);
    } else if (n == "Width") {
      v->SetAsInteger(width);
    } else if (n == "Height") {
      v->SetAsInteger(height);
    } else if (n == "MainForm") {
      v->SetAsBoolean(isMain);
    } else if (n == "State") {
      // The state is stored as the enum's integer.
      v->SetAsInteger(static_cast<int32_t>(form_->GetWindowState()));
      MinimizedAtSave = false;
      // A minimised application stores state 1 for its main form even when the form itself is not
      // minimised, and records that in MinimizedAtSave for the message filter.
      if (isMain && Application->Minimized()) {
        v->SetAsInteger(1);
        MinimizedAtSave = true;
      }
    } else if (n == "MRUList") {
      while (MRUFiles.Count() > mruLength_) MRUFiles.Delete(MRUFiles.Count() - 1);
      v->SetAsStrings(MRUFiles);
    } else if (n == "ScreenRes") {
      // The size of the monitor the window is on (most of it): the rules of a restore ask
      // whether that monitor is still there with that size.
      v->SetAsString(ResolutionText(MonitorOf(Monitors(), {left, top, width, height})));
    }
  }
}

namespace {

// A stored coordinate or size as the restore reads it: -1 is what the store holds when nothing
// was stored (the value keeps its initial -1), so it is "not stored", never a coordinate.
std::optional<int32_t> StoredNumber(int32_t v) {
  return v == -1 ? std::nullopt : std::optional<int32_t>(v);
}

}  // namespace

void TPFormSettings::ApplyFormValues(TFormValues& values) {
  TStoredPlace place;
  bool minimizeApp = false, minimizeForm = false, maximize = false;
  for (auto& v : values) {
    const std::string& n = v->Name;
    if (n == "Left") {
      place.left = StoredNumber(v->AsInteger());
    } else if (n == "Top") {
      place.top = StoredNumber(v->AsInteger());
    } else if (n == "Width") {
      place.width = StoredNumber(v->AsInteger());
    } else if (n == "Height") {
      place.height = StoredNumber(v->AsInteger());
    } else if (n == "ScreenRes") {
      place.screenRes = v->AsString();
    } else if (n == "MainForm") {
      // MainForm is read before State because CreateFormValues adds it first, so state 1 can tell
      // the application's minimise from the form's own.
      WasMainForm = v->AsBoolean();
    } else if (n == "State") {
      const int32_t state = v->AsInteger();
      if (state == 1) {
        (WasMainForm ? minimizeApp : minimizeForm) = true;
      } else if (state == 2) {
        maximize = true;
      }
    } else if (n == "MRUList") {
      MRUFiles.Clear();
      v->GetAsStrings(MRUFiles);
      // The menu follows the restored list at once.
      RebuildMRUMenu();
    }
  }
  // Bounds are set before any state change, so they become the normal position a minimise or
  // maximise returns to.
  PlaceForm(place);
  // Posted, so the application minimises only after the current processing ends.
  if (minimizeApp && Application && Application->MainForm())
    PostMessage(Application->MainForm()->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  if (minimizeForm) form_->SetWindowState(TWindowState::wsMinimized);
  if (maximize) form_->SetWindowState(TWindowState::wsMaximized);
}

std::vector<TMonitor> TPFormSettings::Monitors() const {
  return form_->Monitors();
}

void TPFormSettings::PlaceForm(int32_t l, int32_t t, int32_t ws, int32_t hs,
                               const std::string& savedRes) {
  // Each -1 argument means not stored.
  PlaceForm(
      TStoredPlace{StoredNumber(l), StoredNumber(t), StoredNumber(ws), StoredNumber(hs), savedRes});
}

void TPFormSettings::PlaceForm(const TStoredPlace& stored) {
  const std::vector<TMonitor> monitors = Monitors();
  // With nothing stored and the form centred on screen at design time, it is centred on the
  // primary monitor.
  if (stored.Empty() && CentreOnRestore) {
    // Centred by the form itself: it keeps the centre when it learns its frame later.
    form_->CentreIn(PrimaryOf(monitors));
    return;
  }
  const TPixRect current{form_->GetLeft(), form_->GetTop(), form_->GetWidth(), form_->GetHeight()};
  // PlaceRestored picks the rectangle from the stored values, the current bounds, the frame
  // margins and the monitors.
  const TPixRect r = PlaceRestored(stored, current, form_->Frame().margins, monitors);
  // One request: the window starts on its way to this place once.
  form_->SetBounds(r.x, r.y, r.width, r.height);
}

// --- most-recently-used list -----------------------------------------------------------

void TPFormSettings::SetMRUMenuItem(TMenuItem* value) {
  if (value == mruMenuItem_) return;
  // Items are removed under the old anchor before it changes.
  if (mruMenuItem_) RemoveMRUMenuItems();
  mruMenuItem_.Set(value);
  RebuildMRUMenu();
}

void TPFormSettings::SetMRULength(int32_t value) {
  // An unchanged or out-of-range value (0 to 9) is ignored.
  if (value == mruLength_ || value < 0 || value > 9) return;
  mruLength_ = value;
  // All items go first, so the rebuild recreates them for the new length.
  RemoveMRUMenuItems();
  while (MRUFiles.Count() > value) MRUFiles.Delete(MRUFiles.Count() - 1);
  RebuildMRUMenu();
}

void TPFormSettings::SetMRUDisplay(TPMRUDisplayType value) {
  if (value == mruDisplay_) return;
  mruDisplay_ = value;
  RebuildMRUMenu();
}

void TPFormSettings::SetMRUMaxItemWidth(int32_t value) {
  // An unchanged or out-of-range value (100 to 300) is ignored.
  if (value == mruMaxItemWidth_ || value < 100 || value > 300) return;
  mruMaxItemWidth_ = value;
  RebuildMRUMenu();
}

void TPFormSettings::SetMRUPlacement(TPMRUPlacement value) {
  if (value == mruPlacement_) return;
  // Removed while the old placement still finds the host; after the change MRUHost may look
  // elsewhere.
  RemoveMRUMenuItems();
  mruPlacement_ = value;
  RebuildMRUMenu();
}

void TPFormSettings::SetMRUValidate(bool value) {
  if (value == mruValidate_) return;
  RemoveMRUMenuItems();
  mruValidate_ = value;
  RebuildMRUMenu();
}

TMenuItem* TPFormSettings::MRUHost(int& position) const {
  position = 0;
  if (!mruMenuItem_) return nullptr;
  // With pmpBefore the items go into the parent at the anchor's index; otherwise they become the
  // anchor's children. An anchor without a parent gives no host.
  if (mruPlacement_ == pmpBefore) {
    TMenuItem* parent = mruMenuItem_->Parent();
    if (!parent) return nullptr;
    position = parent->IndexOf(mruMenuItem_);
    return parent;
  }
  return mruMenuItem_;
}

void TPFormSettings::ValidateMRUList() {
  // Walks backwards so deletions skip nothing. A filesystem error counts as missing.
  for (int i = MRUFiles.Count() - 1; i >= 0; --i) {
    std::error_code ec;
    if (!std::filesystem::exists(MRUFiles.Get(i), ec)) MRUFiles.Delete(i);
  }
}

void TPFormSettings::RebuildMRUMenu() {
  // Validation runs even in the designer.
  if (mruValidate_) ValidateMRUList();
  if (Designing()) return;
  int position = 0;
  TMenuItem* host = MRUHost(position);
  if (!host) return;
  // Only items beyond the existing tagged ones are created; captions are reset for all of them
  // below.
  int existing = 0;
  for (int i = 0; i < host->Count(); ++i)
    if (host->Items(i)->GetTag() == kMRUItemTag) ++existing;

  auto separator = [this] {
    auto* sep = new TMenuItem(this);
    sep->SetCaption("-");
    sep->SetTag(kMRUSeparatorTag);
    return sep;
  };
  if (existing == 0 && MRUFiles.Count() > 0) {
    if (mruPlacement_ == pmpBefore) {
      // On the first build with pmpBefore, a separator is added before the list unless the item in
      // front is already a line. For example, with the anchor at 3 and item 2 not a line, a
      // separator goes to 3, position becomes 4, and the closing separator at 4 then stays behind
      // the entries.
      if (position > 0 && !host->Items(position - 1)->IsLine())
        host->Insert(position++, separator());
      host->Insert(position, separator());
    } else if (host->Count() > 0) {
      // Appended after existing children only; an empty submenu gets no leading separator.
      host->Add(separator());
    }
  } else if (MRUFiles.Count() > 0 && mruPlacement_ == pmpBefore) {
    // position is the anchor's index and the closing separator sits just before it.
    --position;  // in front of the closing separator
  }

  // Creates at most the first min(mruLength_, list size) items.
  for (int i = existing; i < mruLength_ && i < MRUFiles.Count(); ++i) {
    auto* item = new TMenuItem(this);
    item->SetTag(kMRUItemTag);
    item->OnClick = [this](TObject* sender) { MRUItemClick(sender); };
    if (mruPlacement_ == pmpBefore) {
      host->Insert(position++, item);
    } else {
      host->Add(item);
    }
  }

  int n = 0;
  for (int i = 0; i < host->Count(); ++i) {
    TMenuItem* item = host->Items(i);
    if (item->GetTag() != kMRUItemTag) continue;
    // Validation may have left fewer entries than items: those show nothing.
    const std::string text = n < MRUFiles.Count() ? MRUDisplayText(MRUFiles.Get(n)) : std::string();
    // The number is an accelerator: the second entry reads "&2 " plus its text.
    item->SetCaption(Format("&%d %s", n + 1, text.c_str()));
    item->SetVisible(n < MRUFiles.Count());
    ++n;
  }
}

void TPFormSettings::RemoveMRUMenuItems() {
  if (Designing()) return;
  int position = 0;
  TMenuItem* host = MRUHost(position);
  if (!host) return;
  // Walks backwards so removal does not shift items still to be checked.
  for (int i = host->Count() - 1; i >= 0; --i) {
    TMenuItem* item = host->Items(i);
    if (item->GetTag() == kMRUItemTag || item->GetTag() == kMRUSeparatorTag) {
      host->Remove(item);
      delete item;
    }
  }
}

void TPFormSettings::MRUItemClick(TObject* sender) {
  int position = 0;
  TMenuItem* host = MRUHost(position);
  if (!host) return;
  int count = 0;
  for (int i = 0; i < host->Count(); ++i) {
    TMenuItem* item = host->Items(i);
    if (item->GetTag() != kMRUItemTag) continue;
    ++count;
    if (item == sender) {
      // The nth tagged item stands for list entry n-1, and the event gets the 1-based number. A
      // click on an item beyond the list does nothing.
      if (count - 1 < MRUFiles.Count()) OnMRUClick(this, item, MRUFiles.Get(count - 1), count);
      return;
    }
  }
}

std::string TPFormSettings::MRUDisplayText(const std::string& fileName) const {
  switch (mruDisplay_) {
    case pmdFileOnly: {
      // For the file-only display, everything after the last '/', '\' or ':' is kept.
      const size_t cut = fileName.find_last_of("/\\:");
      return cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    }
    case pmdFullPath:
      return fileName;
    case pmdAbbPath:
      break;
  }
  // Inner path parts give way to an ellipsis until the text fits the width
  // in the form's font; the file name itself is kept.
  const QFontMetrics metrics(form_->FormWidget() ? form_->FormWidget()->font() : QFont());
  auto fits = [&](const std::string& s) {
    return metrics.horizontalAdvance(QString::fromStdString(s)) <= mruMaxItemWidth_;
  };
  if (fits(fileName)) return fileName;
  const size_t lastSep = fileName.find_last_of('/');
  // With no '/' or only a leading one, Qt elides the middle of the text.
  if (lastSep == std::string::npos || lastSep == 0) {
    return metrics.elidedText(QString::fromStdString(fileName), Qt::ElideMiddle, mruMaxItemWidth_)
        .toStdString();
  }
  const std::string tail = fileName.substr(lastSep);  // "/name"
  std::string head = fileName.substr(0, lastSep);
  // The head loses one character at a time from its end. For example, "/home/user/docs/a.txt"
  // tries "/home/user/docs/.../a.txt", then "/home/user/doc/.../a.txt", and falls back to
  // ".../a.txt".
  while (!head.empty()) {
    const std::string candidate = head + "/..." + tail;
    if (fits(candidate)) return candidate;
    head.pop_back();
  }
  return "..." + tail;
}

void TPFormSettings::AddMRUFile(const std::string& fileName) {
  // Every copy of the name is removed before it goes to the front, and the list is then trimmed to
  // the length, or emptied when that is negative.
  for (int i = MRUFiles.Count() - 1; i >= 0; --i)
    if (MRUFiles.Get(i) == fileName) MRUFiles.Delete(i);
  MRUFiles.Insert(0, fileName);
  while (MRUFiles.Count() > std::max(mruLength_, 0)) MRUFiles.Delete(MRUFiles.Count() - 1);
  // Rebuild only adds missing items, so all are removed first to keep the menu in step with the
  // new order.
  RemoveMRUMenuItems();
  RebuildMRUMenu();
}

}  // namespace morvik
