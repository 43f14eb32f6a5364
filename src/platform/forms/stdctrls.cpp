/*
 * Wraps Qt widgets as the form controls: a label, a line edit, a push button and a list widget.
 * Each constructor creates its widget, hands it to SetWidget and sets default bounds, and each
 * class registers its streamed properties with defaults. Label settings are kept in fields and
 * pushed to the widget by Apply, while edit text, read-only state and list rows are read straight
 * from the widget. TEditKeyFilter sits between Qt's key events and OnKeyPress, and TListBoxStrings
 * presents the list widget's rows as a TStrings.
 */
#include "platform/forms/stdctrls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::Q;
using forms_detail::S;

// --- TLabel -------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TLabel, TControl) {
  // The Default values match the fields' initial values in the header, for example left-justified
  // alignment and AutoSize true.
  c.Property("Alignment", &TLabel::GetAlignment, &TLabel::SetAlignment)
      .Default(TAlignment::taLeftJustify);
  c.Property("AutoSize", &TLabel::GetAutoSize, &TLabel::SetAutoSize).Default(true);
  c.Property("Caption", &TLabel::GetCaption, &TLabel::SetCaption);
  c.Property("ShowAccelChar", &TLabel::GetShowAccelChar, &TLabel::SetShowAccelChar).Default(true);
  c.Property("Transparent", &TLabel::GetTransparent, &TLabel::SetTransparent).Default(false);
  c.Property("WordWrap", &TLabel::GetWordWrap, &TLabel::SetWordWrap).Default(false);
}

TLabel::TLabel(TComponent* owner) : TControl(owner) {
  auto* label = new QLabel();
  // Captions can come from outside (the ad banner): never markup, never a link or an image.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setOpenExternalLinks(false);
  label->setContentsMargins(0, 0, 0, 0);
  label->setMargin(0);
  SetWidget(label);
  // The 65x13 bounds hold only until Apply, which may resize the label to its text because
  // AutoSize starts true.
  SetBoundsQuiet(0, 0, 65, 13);
  Apply();
}

QLabel* TLabel::Label() const {
  return static_cast<QLabel*>(Widget());
}

void TLabel::SetCaption(const std::string& c) {
  caption_ = c;
  Apply();
}

void TLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Apply();
}

void TLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  Apply();
}

void TLabel::SetTransparent(bool v) {
  transparent_ = v;
  // This changes only the background fill and skips Apply, so the size stays the same. The label
  // is opaque only when it is neither transparent nor using its parent's colour.
  if (QLabel* l = Label()) l->setAutoFillBackground(!v && !GetParentColor());
}

void TLabel::SetWordWrap(bool v) {
  wordWrap_ = v;
  Apply();
}

void TLabel::SetShowAccelChar(bool v) {
  showAccelChar_ = v;
  Apply();
}

void TLabel::Apply() {
  QLabel* l = Label();
  if (!l) return;
  // With ShowAccelChar on, the caption passes through StripAccel before it is shown; with it off,
  // the text is shown exactly as stored.
  l->setText(Q(showAccelChar_ ? forms_detail::StripAccel(caption_) : caption_));
  Qt::Alignment h = Qt::AlignLeft;
  if (alignment_ == TAlignment::taRightJustify) h = Qt::AlignRight;
  if (alignment_ == TAlignment::taCenter) h = Qt::AlignHCenter;
  // Vertical alignment is always top. Any alignment other than right or centre falls back to left.
  l->setAlignment(h | Qt::AlignTop);
  l->setWordWrap(wordWrap_);
  // Every setter that calls Apply ends here, so a new caption or wrap setting also resizes the
  // label.
  AdjustSize();
}

void TLabel::FontChanged() {
  AdjustSize();
}

void TLabel::Loaded() {
  // The base Loaded runs first, then the resize that AdjustSize skipped while the design was
  // loading.
  TControl::Loaded();
  AdjustSize();
}

void TLabel::AdjustSize() {
  QLabel* l = Label();
  // There is no resize without a widget, with AutoSize off, during loading, or with word wrap; a
  // wrapping label keeps the size it was given.
  if (!l || !autoSize_ || IsLoading() || wordWrap_) return;
  const QSize hint = l->sizeHint();
  const int32_t w = hint.width();
  const int32_t h = hint.height();
  if (w == width_ && h == height_) return;
  // A right-justified label keeps its right edge, a centred one its centre.
  int32_t x = left_;
  // For example, with left 100 and width 80 shrinking to 60: right-justified gives x = 100+80-60 =
  // 120, so the right edge stays at 180; centred gives x = 100+20/2 = 110. The halving uses
  // integer division.
  if (alignment_ == TAlignment::taRightJustify) x = left_ + width_ - w;
  if (alignment_ == TAlignment::taCenter) x = left_ + (width_ - w) / 2;
  SetBounds(x, top_, w, h);
}

// --- TEdit --------------------------------------------------------------------

// Hands every typed character to OnKeyPress before the line edit sees it, and selects the
// whole text when the field receives the focus other than by a click (tabbed to, or given back
// as its window is shown again): what is typed then replaces it, as in the platform's edit
// fields. A click places the caret.
class TEditKeyFilter : public QObject {
 public:
  // edit_ is the TEdit that owns this filter through keyFilter_.
  explicit TEditKeyFilter(TEdit* edit) : edit_(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // Only a non-mouse focus selects the text. The focus event is still passed on, not consumed.
      if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
        if (QLineEdit* le = edit_->LineEdit()) le->selectAll();
      return QObject::eventFilter(watched, event);
    }
    // Without an OnKeyPress handler, every key goes through unfiltered.
    if (event->type() != QEvent::KeyPress || !edit_->OnKeyPress.Assigned())
      return QObject::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    const QString text = ke->text();
    switch (ke->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      // X11 reports Delete with the text "\x7f", but it types no character: it edits, as the
      // arrows, Home and End do (they come with no text at all).
      case Qt::Key_Delete:
        // These keys never reach OnKeyPress and go on to the line edit and the form unchanged.
        return QObject::eventFilter(watched, event);
      default:
        break;
    }
    // Keys with no text, such as arrows, Home and End, are not shown to the handler.
    if (text.isEmpty()) return QObject::eventFilter(watched, event);
    // One byte per character, as the platform's: Latin-1 maps to itself; a character beyond
    // it is shown to the handler as '?' and typed unchanged if the handler lets it pass.
    const char16_t code = text.at(0).unicode();
    // Only the first character counts. For example, 'é' (233) becomes byte 233, but '€' (0x20AC),
    // or text of more than one code unit, becomes '?'.
    const char original = text.size() == 1 && code < 256 ? static_cast<char>(code) : '?';
    char key = original;
    bool failed = false;
    // The inner catch only records the failure and rethrows, leaving the exception to Guarded. A
    // key whose handler failed is swallowed.
    forms_detail::Guarded([&] {
      try {
        edit_->OnKeyPress(edit_, key);
      } catch (...) {
        failed = true;
        throw;
      }
    });
    // Setting key to 0 drops the character, as in the digits-only example in the header.
    if (failed || key == 0) return true;  // swallowed
    // An unchanged key lets the original event through, so a character shown to the handler as '?'
    // is still typed as itself.
    if (key == original) return QObject::eventFilter(watched, event);
    // The handler replaced the character: type its replacement instead.
    if (QLineEdit* le = edit_->LineEdit())
      le->insert(QString(QChar(static_cast<char16_t>(static_cast<unsigned char>(key)))));
    return true;
  }

 private:
  TEdit* edit_;
};

MORVIK_IMPLEMENT_CLASS(TEdit, TControl) {
  c.Property("BorderStyle", &TEdit::GetBorderStyle, &TEdit::SetBorderStyle)
      .Default(TBorderStyle::bsSingle);
  c.Property("MaxLength", &TEdit::GetMaxLength, &TEdit::SetMaxLength).Default(0);
  c.Property("ReadOnly", &TEdit::GetReadOnly, &TEdit::SetReadOnly).Default(false);
  c.Property("Text", &TEdit::GetText, &TEdit::SetText);
  c.Event("OnChange", &TEdit::OnChange);
  c.Event("OnKeyPress", &TEdit::OnKeyPress);
}

TEdit::TEdit(TComponent* owner) : TControl(owner) {
  auto* le = new QLineEdit();
  keyFilter_ = std::make_unique<TEditKeyFilter>(this);
  le->installEventFilter(keyFilter_.get());
  // textChanged also fires for SetText, so OnChange runs on programmatic changes too. Using le as
  // the context object ends the connection when the widget is destroyed.
  QObject::connect(le, &QLineEdit::textChanged, le,
                   [this] { Guarded([this] { OnChange(this); }); });
  SetWidget(le);
  SetBoundsQuiet(0, 0, 121, 21);
  SetColor(clWindow);
  SetTabStop(true);
}

QLineEdit* TEdit::LineEdit() const {
  return static_cast<QLineEdit*>(Widget());
}

std::string TEdit::GetText() const {
  QLineEdit* le = LineEdit();
  // Without a widget the text reads as empty, and SetText does nothing.
  return le ? S(le->text()) : std::string();
}

void TEdit::SetText(const std::string& t) {
  if (QLineEdit* le = LineEdit()) le->setText(Q(t));
}

void TEdit::SetMaxLength(int32_t n) {
  maxLength_ = n;
  // 0 is no limit, as on the platform; Qt's default limit is 32767.
  if (QLineEdit* le = LineEdit()) le->setMaxLength(n > 0 ? n : 32767);
}

bool TEdit::GetReadOnly() const {
  QLineEdit* le = LineEdit();
  return le && le->isReadOnly();
}

void TEdit::SetReadOnly(bool v) {
  if (QLineEdit* le = LineEdit()) le->setReadOnly(v);
}

TBorderStyle TEdit::GetBorderStyle() const {
  QLineEdit* le = LineEdit();
  // The border style is read back from the widget's frame; without a widget it reads as bsSingle.
  return le && !le->hasFrame() ? TBorderStyle::bsNone : TBorderStyle::bsSingle;
}

void TEdit::SetBorderStyle(TBorderStyle b) {
  if (QLineEdit* le = LineEdit()) le->setFrame(b == TBorderStyle::bsSingle);
}

// --- TButton ------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TButton, TControl) {
  c.Property("Cancel", &TButton::GetCancel, &TButton::SetCancel).Default(false);
  c.Property("Caption", &TButton::GetCaption, &TButton::SetCaption);
  c.Property("Default", &TButton::GetDefault, &TButton::SetDefault).Default(false);
  c.Property("ModalResult", &TButton::GetModalResult, &TButton::SetModalResult).Default(0);
}

TButton::TButton(TComponent* owner) : TControl(owner) {
  auto* b = new QPushButton();
  // With auto-default off, a focused button never becomes the Enter target; only the Default
  // property makes it one.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, b, [this] { Guarded([this] { Click(); }); });
  SetWidget(b);
  SetBoundsQuiet(0, 0, 75, 25);
  SetTabStop(true);
}

QPushButton* TButton::Button() const {
  return static_cast<QPushButton*>(Widget());
}

void TButton::SetCaption(const std::string& c) {
  caption_ = c;
  if (QPushButton* b = Button()) b->setText(Q(c));
}

void TButton::SetDefault(bool v) {
  default_ = v;
  if (QPushButton* b = Button()) b->setDefault(v);
}

void TButton::Click() {
  // The modal result is set on the form before TControl::Click runs the handler, so the handler
  // can still change it. Without a parent form, only the handler runs.
  if (TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
  TControl::Click();
}

void TButton::DialogKey(TDialogKey key, bool& handled) {
  // Enter checks default_, and every other dialog key checks cancel_. A button with neither
  // property set leaves handled untouched.
  if (!(key == TDialogKey::dkEnter ? default_ : cancel_)) return;
  handled = true;
  Click();
}

// --- TListBox -----------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TListBoxStrings, TStrings) {}

// Every accessor below checks the index against Count first. Without a widget Count is 0, so any
// index fails that check.
int TListBoxStrings::Count() const {
  QListWidget* l = listBox_->List();
  return l ? l->count() : 0;
}

std::string TListBoxStrings::Get(int index) const {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  return S(listBox_->List()->item(index)->text());
}

void TListBoxStrings::Put(int index, const std::string& s) {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  listBox_->List()->item(index)->setText(Q(s));
}

TObject* TListBoxStrings::GetObject(int index) const {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  // The object is kept as an integer in the item's user data and is never owned or freed. An item
  // that was never given one has no data, which reads back as null.
  return reinterpret_cast<TObject*>(
      listBox_->List()->item(index)->data(Qt::UserRole).value<quintptr>());
}

void TListBoxStrings::PutObject(int index, TObject* object) {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  listBox_->List()->item(index)->setData(Qt::UserRole,
                                         QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

void TListBoxStrings::Insert(int index, const std::string& s) {
  // Insert accepts index == Count, which appends.
  if (index < 0 || index > Count()) ErrorIndex(index);
  QListWidget* l = listBox_->List();
  if (!l) return;
  l->insertItem(index, Q(s));
}

void TListBoxStrings::Delete(int index) {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  // takeItem detaches the row, and delete frees it.
  delete listBox_->List()->takeItem(index);
}

void TListBoxStrings::Clear() {
  if (QListWidget* l = listBox_->List()) l->clear();
}

MORVIK_IMPLEMENT_CLASS(TListBox, TControl) {
  c.Property("BorderStyle", &TListBox::GetBorderStyle, &TListBox::SetBorderStyle)
      .Default(TBorderStyle::bsSingle);
  c.Property("ItemIndex", &TListBox::GetItemIndex, &TListBox::SetItemIndex).Default(-1);
  c.Property("Items", &TListBox::GetItems, &TListBox::SetItems);
  c.Property("Sorted", &TListBox::GetSorted, &TListBox::SetSorted).Default(false);
}

TListBox::TListBox(TComponent* owner)
    : TControl(owner), items_(std::make_unique<TListBoxStrings>(this)) {
  auto* l = new QListWidget();
  // With single selection, ItemIndex is simply the current row.
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  SetWidget(l);
  SetBoundsQuiet(0, 0, 121, 97);
  SetColor(clWindow);
  SetTabStop(true);
}

TListBox::~TListBox() = default;

QListWidget* TListBox::List() const {
  return static_cast<QListWidget*>(Widget());
}

void TListBox::SetItems(TStrings* items) {
  // A null list, or this box's own list, is ignored; any other list is copied in by Assign.
  if (items && items != items_.get()) items_->Assign(items);
}

int32_t TListBox::GetItemIndex() const {
  QListWidget* l = List();
  // Reads -1 without a widget, or when no row is current.
  return l ? l->currentRow() : -1;
}

void TListBox::SetItemIndex(int32_t i) {
  if (QListWidget* l = List()) l->setCurrentRow(i);
}

void TListBox::SetSorted(bool v) {
  sorted_ = v;
  if (QListWidget* l = List()) {
    l->setSortingEnabled(v);
    // sortItems orders the rows already present as soon as Sorted turns on.
    if (v) l->sortItems();
  }
}

}  // namespace morvik

namespace morvik {

TBorderStyle TListBox::GetBorderStyle() const {
  QListWidget* l = List();
  // Only a frame shape of NoFrame reads as bsNone; any other shape reads as bsSingle.
  return l && l->frameShape() == QFrame::NoFrame ? TBorderStyle::bsNone : TBorderStyle::bsSingle;
}

void TListBox::SetBorderStyle(TBorderStyle b) {
  if (QListWidget* l = List())
    l->setFrameShape(b == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

}  // namespace morvik
