// SPDX-License-Identifier: MIT
#include "widgets/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include "widgets/accessiblenames.h"
#include "widgets/dialogwindow.h"

namespace quorvel::widgets {

namespace {

// Looks texts up in the "Prompts" context, the same context the QT_TRANSLATE_NOOP markers below
// use, so the marked texts and their lookups meet in one translation table.
QString Translated(const char* text) { return QCoreApplication::translate("Prompts", text); }

// An empty title is replaced by the translated usual one: ShowError(prompts, window, "Disk full")
// shows a box titled "Error".
QString TitleOr(const QString& title, const char* usual) { return title.isEmpty() ? Translated(usual) : title; }

}  // namespace

void ShowError(TPrompts& prompts, QWidget* parent, const QString& text, const QString& title) {
  prompts.Message(parent, TPromptIcon::Error, TitleOr(title, QT_TRANSLATE_NOOP("Prompts", "Error")), text,
                  TPromptButtons::Ok);
}

void ShowWarning(TPrompts& prompts, QWidget* parent, const QString& text, const QString& title) {
  prompts.Message(parent, TPromptIcon::Warning, TitleOr(title, QT_TRANSLATE_NOOP("Prompts", "Warning")), text,
                  TPromptButtons::Ok);
}

void ShowInformation(TPrompts& prompts, QWidget* parent, const QString& text, const QString& title) {
  prompts.Message(parent, TPromptIcon::Information, TitleOr(title, QT_TRANSLATE_NOOP("Prompts", "Information")),
                  text, TPromptButtons::Ok);
}

QString InputText(TPrompts& prompts, QWidget* parent, const QString& caption, const QString& label) {
  // No initial text is offered; the box opens empty.
  const std::optional<QString> answer = prompts.InputText(parent, caption, QString(), label);
  // Cancel and an empty answer both come back as the empty text.
  if (!answer) return QString();
  // A 30-character answer keeps its first 25 characters; a shorter one comes back whole.
  return answer->left(kInputTextMaxLength);
}

std::optional<QString> AskFileToSave(TPrompts& prompts, QWidget* parent, const TSaveQuestion& question) {
  // The desktop's dialog appends it itself (without the dot); a scripted answer gets it below.
  const QString dialogSuffix =
      question.appended.startsWith(QLatin1Char('.')) ? question.appended.mid(1) : question.appended;
  // The desktop dialog takes the suffix without its dot, so ".pcapng" is passed as "pcapng".
  const std::optional<QString> chosen =
      prompts.SaveFileName(parent, question.title, question.proposed, question.filter, dialogSuffix);
  // A name made only of blanks counts as a cancel.
  if (!chosen || chosen->trimmed().isEmpty()) return std::nullopt;
  // A relative name, as a scripted answer may give, is resolved against the current working
  // directory.
  QString path = QFileInfo(*chosen).absoluteFilePath();
  // With no `ending`, any extension counts as a name: "capture" gets ".pcapng" appended, but
  // "capture.txt" is kept. With `ending` ".pcapng", "capture.txt" becomes "capture.txt.pcapng",
  // while "CAPTURE.PCAPNG" is kept because the test ignores case.
  const bool named = question.ending.isEmpty() ? !QFileInfo(path).suffix().isEmpty()
                                               : path.endsWith(question.ending, Qt::CaseInsensitive);
  if (!named) path += question.appended;
  // The overwrite question comes after the extension is added, so it names the file that will
  // really be written. Any answer but Yes cancels the save.
  if (QFileInfo::exists(path) &&
      prompts.Message(parent, TPromptIcon::Warning, question.title,
                      Translated(QT_TRANSLATE_NOOP("Prompts", "%1 already exists.\nDo you want to replace it?"))
                          .arg(QDir::toNativeSeparators(path)),
                      TPromptButtons::YesNo) != TPromptResult::Yes)
    return std::nullopt;
  return path;
}

// ---- the real boxes ----

namespace {

QMessageBox::Icon ToQtIcon(TPromptIcon icon) {
  // Each enumerator is mapped; the return after the switch covers a value outside the enum.
  switch (icon) {
    case TPromptIcon::Error: return QMessageBox::Critical;
    case TPromptIcon::Warning: return QMessageBox::Warning;
    case TPromptIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(TPromptButtons buttons) {
  switch (buttons) {
    case TPromptButtons::Ok: return QMessageBox::Ok;
    case TPromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case TPromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case TPromptButtons::SaveDiscardCancel: return QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

TPromptResult FromQtButton(int button) {
  // Any button value not listed here, Cancel included, is reported as Cancel.
  switch (button) {
    case QMessageBox::Ok: return TPromptResult::Ok;
    case QMessageBox::Yes: return TPromptResult::Yes;
    case QMessageBox::No: return TPromptResult::No;
    case QMessageBox::Save: return TPromptResult::Save;
    case QMessageBox::Discard: return TPromptResult::Discard;
    default: return TPromptResult::Cancel;
  }
}

// The dialogs' options: resizable, no read-only option (Qt has none to hide).
QFileDialog::Options FileDialogOptions() { return QFileDialog::Options(); }

}  // namespace

TPromptResult TDialogPrompts::Message(QWidget* parent, TPromptIcon icon, const QString& title,
                                      const QString& text, TPromptButtons buttons) {
  // The small-dialog flags leave only the close button in the title bar.
  QMessageBox box(ToQtIcon(icon), title, text, ToQtButtons(buttons), parent, kSmallDialogFlags);
  box.setAccessibleName(SpokenTitle(title));  // a screen reader reads the title as a word
  // In front of the window it speaks for and holding the keyboard, once it is shown,
  // whatever the window manager did with that window meanwhile.
  QMetaObject::invokeMethod(
      &box,
      [&box] {
        box.raise();
        box.activateWindow();
      },
      Qt::QueuedConnection);
  return FromQtButton(box.exec());
}

std::optional<QString> TDialogPrompts::InputText(QWidget* parent, const QString& caption, const QString& initial,
                                                 const QString& label) {
  QInputDialog dialog(parent);
  // The title is set before MakeSmallDialog, which sizes the dialog to fit the title.
  dialog.setWindowTitle(caption);
  dialog.setLabelText(label.isEmpty() ? Translated(QT_TRANSLATE_NOOP("Prompts", "Input text:")) : label);
  dialog.setTextValue(initial);
  MakeSmallDialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

std::optional<QString> TDialogPrompts::OpenFileName(QWidget* parent, const QString& title,
                                                    const QString& folder, const QString& filter) {
  const QString path =
      QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr, FileDialogOptions());
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> TDialogPrompts::SaveFileName(QWidget* parent, const QString& title,
                                                    const QString& folder, const QString& filter,
                                                    const QString& defaultSuffix) {
  QFileDialog dialog(parent, title, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog's own overwrite question is turned off because AskFileToSave asks it after adding
  // the extension. Without this, the user could be asked twice.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setDefaultSuffix(defaultSuffix);
  // Accepting the dialog with no file selected is treated as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

// ---- scripted answers for tests ----

namespace {

TPromptResult DefaultAnswer(TPromptButtons buttons) {
  // Gives the affirmative button of each set; Ok and OkCancel both answer Ok.
  switch (buttons) {
    case TPromptButtons::YesNo: return TPromptResult::Yes;
    case TPromptButtons::SaveDiscardCancel: return TPromptResult::Save;
    default: return TPromptResult::Ok;
  }
}

// The next scripted answer; an empty queue answers as Cancel does.
std::optional<QString> TakeFront(std::deque<std::optional<QString>>& queue) {
  if (queue.empty()) return std::nullopt;
  // A queued nullopt stands for Cancel. It is used up like any other answer, so the next prompt
  // takes the entry after it.
  const bool answered = queue.front().has_value();
  const QString text = queue.front().value_or(QString());
  queue.pop_front();
  if (!answered) return std::nullopt;
  return text;
}

}  // namespace

TPromptResult TScriptedPrompts::Message(QWidget*, TPromptIcon icon, const QString& title,
                                        const QString& text, TPromptButtons buttons) {
  // The box is recorded before it is answered, so `shown` also lists boxes answered by default.
  shown.push_back({TKind::Message, icon, buttons, title, text, {}});
  if (messageAnswers.empty()) return DefaultAnswer(buttons);
  const TPromptResult answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

std::optional<QString> TScriptedPrompts::InputText(QWidget*, const QString& caption, const QString& initial,
                                                   const QString& label) {
  // The icon and buttons here are fixed values; the initial text is stored in `text`.
  shown.push_back({TKind::InputText, TPromptIcon::Information, TPromptButtons::OkCancel, caption, initial, label});
  return TakeFront(inputAnswers);
}

std::optional<QString> TScriptedPrompts::OpenFileName(QWidget*, const QString& title,
                                                      const QString& folder, const QString&) {
  // The filter is not recorded; only the title and folder are kept.
  shown.push_back({TKind::OpenFileName, TPromptIcon::Information, TPromptButtons::OkCancel, title,
                   folder, {}});
  // Open and save prompts take from the same queue, in the order they are called.
  return TakeFront(fileAnswers);
}

std::optional<QString> TScriptedPrompts::SaveFileName(QWidget*, const QString& title,
                                                      const QString& folder, const QString&,
                                                      const QString&) {
  shown.push_back({TKind::SaveFileName, TPromptIcon::Information, TPromptButtons::OkCancel, title,
                   folder, {}});
  // The filter and default suffix are neither recorded nor applied, so a scripted answer gets its
  // extension only from AskFileToSave.
  return TakeFront(fileAnswers);
}

QStringList TScriptedPrompts::MessageTexts() const {
  QStringList texts;
  for (const TShown& box : shown) {
    // Input and file prompts are skipped; only message texts are collected, in the order shown.
    if (box.kind == TKind::Message) texts << box.text;
  }
  return texts;
}

}  // namespace quorvel::widgets
