// SPDX-License-Identifier: MIT
#include "widgets/accessiblenames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QPointer>
#include <QVariant>

#include "widgets/accesskeys.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/qttext.h"

namespace quorvel::widgets {

namespace {

// Gives the edit line inside the combo box the box's own name. A combo box that is not editable
// has no line edit and is left alone. The name is worked out again on each show, so a buddy label
// or tooltip set after an earlier show is picked up the next time.
void NameEdit(QComboBox& box) {
  if (box.lineEdit() != nullptr) box.lineEdit()->setAccessibleName(ComboBoxName(box));
}

// A field in the simple style is an edit line to its user (no list, no arrow): a screen
// reader is told a named text, whose text is its edit line's.
class TSimpleFieldAccessible : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
 public:
  // The role is EditableText, not a combo box role, so a screen reader announces one text field.
  // Nothing is cached: every call below looks up the box's current line edit again.
  explicit TSimpleFieldAccessible(TFieldTypeComboBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

  // The two text interfaces are offered only while the box's line edit provides them. The
  // forwarding methods below call through Text() and Editable() without checking for null, so a
  // caller must reach them through this cast. Every other interface type falls to
  // QAccessibleWidget.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface && Text() != nullptr) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface && Editable() != nullptr)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  // The name uses the same rule as the edit line of other combo boxes: the accessible name, then
  // the buddy label, then the tooltip. The value is the text the box currently shows. Any other
  // kind comes from QAccessibleWidget.
  QString text(QAccessible::Text t) const override {
    const auto& box = *static_cast<const QComboBox*>(widget());
    if (t == QAccessible::Name) return ComboBoxName(box);
    if (t == QAccessible::Value) return box.currentText();
    return QAccessibleWidget::text(t);
  }
  // Marks the widget's own state editable with selectable text, so the field reads as an edit line
  // and not as a list.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.selectableText = true;
    return state;
  }

  // The text and editing methods hand each call unchanged to the line edit's interfaces. Cursor,
  // selection and offsets are therefore those of the edit line.
  void selection(int index, int* start, int* end) const override { Text()->selection(index, start, end); }
  int selectionCount() const override { return Text()->selectionCount(); }
  void addSelection(int start, int end) override { Text()->addSelection(start, end); }
  void removeSelection(int index) override { Text()->removeSelection(index); }
  void setSelection(int index, int start, int end) override { Text()->setSelection(index, start, end); }
  int cursorPosition() const override { return Text()->cursorPosition(); }
  void setCursorPosition(int position) override { Text()->setCursorPosition(position); }
  QString text(int start, int end) const override { return Text()->text(start, end); }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return Text()->textBeforeOffset(offset, type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return Text()->textAfterOffset(offset, type, start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return Text()->textAtOffset(offset, type, start, end);
  }
  int characterCount() const override { return Text()->characterCount(); }
  QRect characterRect(int offset) const override { return Text()->characterRect(offset); }
  int offsetAtPoint(const QPoint& point) const override { return Text()->offsetAtPoint(point); }
  void scrollToSubstring(int start, int end) override { Text()->scrollToSubstring(start, end); }
  QString attributes(int offset, int* start, int* end) const override { return Text()->attributes(offset, start, end); }
  void deleteText(int start, int end) override { Editable()->deleteText(start, end); }
  void insertText(int offset, const QString& text) override { Editable()->insertText(offset, text); }
  void replaceText(int start, int end, const QString& text) override { Editable()->replaceText(start, end, text); }

 private:
  // Returns null when the box is not editable. The text and editable lookups below then return
  // null as well.
  QAccessibleInterface* Edit() const {
    QLineEdit* edit = static_cast<const QComboBox*>(widget())->lineEdit();
    return edit != nullptr ? QAccessible::queryAccessibleInterface(edit) : nullptr;
  }
  QAccessibleTextInterface* Text() const {
    QAccessibleInterface* edit = Edit();
    return edit != nullptr ? edit->textInterface() : nullptr;
  }
  QAccessibleEditableTextInterface* Editable() const {
    QAccessibleInterface* edit = Edit();
    return edit != nullptr ? edit->editableTextInterface() : nullptr;
  }
};

// Qt calls each installed factory with the object's class name. Only this exact qualified name
// matches. Boxes in any style but Simple return nullptr, which lets Qt try its other factories and
// its built-in combo box interface. The style is read when Qt first asks for the box's interface.
QAccessibleInterface* SimpleFieldFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("quorvel::widgets::TFieldTypeComboBox")) return nullptr;
  auto* box = static_cast<TFieldTypeComboBox*>(object);
  if (box->Style() != TFieldTypeComboBox::TStyle::Simple) return nullptr;
  return new TSimpleFieldAccessible(box);
}

// A menu item that says its What's This text as its description; otherwise as Qt's
// own menu item: its menu's child, named by its text, with its submenu as its child.
class TDescribedMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // The action is held in a QPointer. Once the action is deleted it reads as null, so isValid
  // turns false.
  explicit TDescribedMenuItem(QAction* action) : action_(action) {}

  // Also invalid while no menu shows the action, since the parent, rect and state all depend on
  // that menu.
  bool isValid() const override { return action_ != nullptr && Owner() != nullptr; }
  QObject* object() const override { return action_; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Owner()); }
  // A submenu is the item's only child, at index 0. Items without a submenu have no children.
  QAccessibleInterface* child(int index) const override {
    QMenu* menu = action_->menu<QMenu*>();
    return index == 0 && menu != nullptr ? QAccessible::queryAccessibleInterface(menu) : nullptr;
  }
  int childCount() const override { return action_->menu<QMenu*>() != nullptr ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == action_->menu<QMenu*>() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // actionGeometry is in the menu's own coordinates. Shifting it by the menu's global origin gives
  // screen coordinates. The rect is empty when no menu holds the action.
  QRect rect() const override {
    QMenu* menu = Owner();
    return menu == nullptr ? QRect() : menu->actionGeometry(action_).translated(menu->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override {
    return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  // The item is visible only when both the menu and the action are visible. It is focused when it
  // is the menu's active action. Separators always read as disabled.
  QAccessible::State state() const override {
    QAccessible::State state;
    QMenu* menu = Owner();
    state.invisible = menu == nullptr || !menu->isVisible() || !action_->isVisible();
    state.focused = menu != nullptr && menu->activeAction() == action_;
    state.disabled = action_->isSeparator() || !action_->isEnabled();
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    return state;
  }
  // The name drops the access key marker. The accelerator prefers the shortcut in native text,
  // else the access key letter in lower case ("&Open" gives "o"). The description is the What's
  // This text, which is the reason this class exists.
  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name: return WithoutAccessKey(action_->text());
      case QAccessible::Description: return action_->whatsThis();
      case QAccessible::Accelerator: {
        if (!action_->shortcut().isEmpty()) return action_->shortcut().toString(QKeySequence::NativeText);
        const QChar key = AccessKeyOf(action_->text());
        return key.isNull() ? QString() : QString(key);
      }
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Only the action interface is offered; the item exposes no text interface.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  // An item with a submenu offers showMenu, any other item offers press, and a separator offers
  // nothing.
  QStringList actionNames() const override {
    if (action_->isSeparator()) return {};
    return {action_->menu<QMenu*>() != nullptr ? showMenuAction() : pressAction()};
  }
  // A disabled action ignores both actions. Press triggers the action. showMenu makes the action
  // the active one of its menu, and needs that menu to exist.
  void doAction(const QString& name) override {
    if (!action_->isEnabled()) return;
    if (name == pressAction()) action_->trigger();
    if (QMenu* menu = Owner(); name == showMenuAction() && menu != nullptr) menu->setActiveAction(action_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // The menu that shows the action.
  QMenu* Owner() const {
    // Takes the first QMenu among the objects the action is attached to. A menu bar or tool bar
    // holding the same action is not a QMenu, so it is skipped.
    if (action_ == nullptr) return nullptr;
    for (QObject* holder : action_->associatedObjects())
      if (auto* menu = qobject_cast<QMenu*>(holder)) return menu;
    return nullptr;
  }

  QPointer<QAction> action_;
};

// The factory accepts any class name, because the property alone decides. Qt's own menu item
// interface is used when the object is not an action or the property is not true.
QAccessibleInterface* DescribedMenuItemFactory(const QString&, QObject* object) {
  auto* action = qobject_cast<QAction*>(object);
  if (action == nullptr || !action->property(kDescribedMenuItem).toBool()) return nullptr;
  return new TDescribedMenuItem(action);
}

// Once per tab bar: its name follows the page shown.
void FollowTabs(QTabBar& bar) {
  // The property marks the bar as handled, so later shows do not add another connection each time.
  // The connection's context is the bar itself, so Qt removes it when the bar is destroyed.
  static const char kFollowed[] = "quorvelTabsNamed";
  if (bar.property(kFollowed).toBool()) return;
  bar.setProperty(kFollowed, true);
  bar.setAccessibleName(TabListName(bar));
  QObject::connect(&bar, &QTabBar::currentChanged, &bar, [&bar] { bar.setAccessibleName(TabListName(bar)); });
}

// Watches every widget shown: a window names the combo boxes it holds, those on pages
// not shown included (a screen reader finds them); a combo box added later names its
// own when it is shown. A tab bar's name follows its current page from its first show.
class TComboBoxEditNames : public QObject {
 public:
  using QObject::QObject;

  // Always returns false, so the Show event still reaches the widget. A window names every combo
  // box under it, including those on hidden tab pages, before a screen reader can reach them. The
  // other two cases handle widgets shown later.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      NameEdit(*box);
    } else if (auto* bar = qobject_cast<QTabBar*>(watched)) {
      FollowTabs(*bar);
    } else if (static_cast<QWidget*>(watched)->isWindow()) {
      for (QComboBox* inner : watched->findChildren<QComboBox*>()) NameEdit(*inner);
    }
    return false;
  }
};

}  // namespace

// The filter is a child of the application and is deleted with it. Installing twice would add a
// second filter and a second pair of factories.
void InstallAccessibleNames(QCoreApplication& application) {
  QAccessible::installFactory(SimpleFieldFactory);
  QAccessible::installFactory(DescribedMenuItemFactory);
  application.installEventFilter(new TComboBoxEditNames(&application));
}

// Example: " W A R N I N G " is trimmed and split on single spaces into seven one-letter parts,
// which are joined as "WARNING". Fewer than three parts, or any part that is not one letter,
// returns the original title untrimmed. A double space makes an empty part, so "W  A R" is
// returned unchanged.
QString SpokenTitle(const QString& title) {
  const QStringList parts = title.trimmed().split(QLatin1Char(' '));
  if (parts.size() < 3) return title;
  for (const QString& part : parts)
    if (part.size() != 1 || !part.front().isLetter()) return title;
  return parts.join(QString());
}

// currentIndex is -1 when the bar has no tab.
QString TabListName(const QTabBar& bar) {
  if (bar.currentIndex() < 0) return {};
  return WithoutAccessKey(bar.tabText(bar.currentIndex())).trimmed();
}

// An explicit accessible name always wins over the label and the tooltip.
QString ComboBoxName(const QComboBox& box) {
  if (!box.accessibleName().isEmpty()) return box.accessibleName();
  // The label sits beside the box in its window, not always in the same parent.
  for (const QLabel* label : box.window()->findChildren<QLabel*>())
    if (label->buddy() == &box) return WithoutAccessKey(label->text()).trimmed();
  return ShortHint(box.toolTip());
}

}  // namespace quorvel::widgets
