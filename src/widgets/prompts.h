// SPDX-License-Identifier: MIT
#pragma once
// Message boxes and prompts go through one small interface, so that tests can
// answer them without a person and check what the user would have seen.
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel::widgets {

enum class TPromptIcon { Error, Warning, Information };
// SaveDiscardCancel: as for unsaved work (Save, Discard, Cancel).
enum class TPromptButtons { Ok, OkCancel, YesNo, SaveDiscardCancel };
enum class TPromptResult { Ok, Cancel, Yes, No, Save, Discard };

// The text of the "Input text:" prompt is cut to this many characters.
inline constexpr int kInputTextMaxLength = 25;

class TPrompts {
 public:
  virtual ~TPrompts() = default;

  // A modal message box; returns the button the user pressed.
  virtual TPromptResult Message(QWidget* parent, TPromptIcon icon, const QString& title,
                                const QString& text, TPromptButtons buttons) = 0;
  // A modal input box titled `caption` with the prompt `label` ("Input text:" when
  // empty); nullopt when cancelled.
  virtual std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& initial,
                                           const QString& label = QString()) = 0;
  // The desktop's open and save dialogs; nullopt when cancelled.
  // `filter` uses Qt's form, e.g. "Quorvel Files ( *.qvl) (*.qvl)".
  virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& title,
                                              const QString& folder, const QString& filter) = 0;
  // `start` is a folder, or a file name proposed in its folder; `defaultSuffix` is
  // appended when the chosen name has no extension.
  virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& title,
                                              const QString& start, const QString& filter,
                                              const QString& defaultSuffix) = 0;
};

// Shorthands for the common boxes (one OK button). An empty title stands for the
// box's usual one ("Error", "Warning", "Information", in the window's language).
void ShowError(TPrompts& prompts, QWidget* parent, const QString& text, const QString& title = {});
void ShowWarning(TPrompts& prompts, QWidget* parent, const QString& text, const QString& title = {});
void ShowInformation(TPrompts& prompts, QWidget* parent, const QString& text, const QString& title = {});

// The input box as the program uses it (prompt `label`, else "Input text:"): the
// answer cut to its first 25 characters; Cancel gives the empty text.
QString InputText(TPrompts& prompts, QWidget* parent, const QString& caption, const QString& label = QString());

// Where a Save of the window writes: the save dialog titled `title` opens on
// `proposed` (a folder, or a file name in its folder) with `filter`. A chosen name
// without an extension (or, when `ending` is given, not ending in it) gets
// `appended`; a file already there is replaced only once the user said Yes to
// "… already exists. Do you want to replace it?". The absolute path to write, or
// nullopt when the user cancelled the dialog or said No.
struct TSaveQuestion {
  QString title;
  QString proposed;
  QString filter;
  QString appended;   // ".pcapng", with its dot
  QString ending;     // empty: any extension will do
};
std::optional<QString> AskFileToSave(TPrompts& prompts, QWidget* parent, const TSaveQuestion& question);

// The real boxes: QMessageBox, QInputDialog, QFileDialog.
class TDialogPrompts final : public TPrompts {
 public:
  TPromptResult Message(QWidget* parent, TPromptIcon icon, const QString& title,
                        const QString& text, TPromptButtons buttons) override;
  std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& initial,
                                   const QString& label = QString()) override;
  std::optional<QString> OpenFileName(QWidget* parent, const QString& title,
                                      const QString& folder, const QString& filter) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& title,
                                      const QString& folder, const QString& filter,
                                      const QString& defaultSuffix) override;
};

// For tests: answers come from queues, every box shown is recorded.
// An empty answer queue gives the default answer: Ok/Yes/Save for messages (by the
// buttons offered), nullopt (cancel) for input and file prompts.
class TScriptedPrompts final : public TPrompts {
 public:
  enum class TKind { Message, InputText, OpenFileName, SaveFileName };
  struct TShown {
    TKind kind = TKind::Message;
    TPromptIcon icon = TPromptIcon::Information;  // messages only
    TPromptButtons buttons = TPromptButtons::Ok;  // messages only
    QString title;                                // title or caption
    QString text;                                 // message text, or the initial text / folder
    QString label;                                // an input box's prompt
  };

  std::deque<TPromptResult> messageAnswers;
  std::deque<std::optional<QString>> inputAnswers;
  std::deque<std::optional<QString>> fileAnswers;  // shared by open and save dialogs
  std::vector<TShown> shown;

  TPromptResult Message(QWidget* parent, TPromptIcon icon, const QString& title,
                        const QString& text, TPromptButtons buttons) override;
  std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& initial,
                                   const QString& label = QString()) override;
  std::optional<QString> OpenFileName(QWidget* parent, const QString& title,
                                      const QString& folder, const QString& filter) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& title,
                                      const QString& folder, const QString& filter,
                                      const QString& defaultSuffix) override;

  // Texts of the message boxes shown so far, in order.
  QStringList MessageTexts() const;
};

}  // namespace quorvel::widgets
