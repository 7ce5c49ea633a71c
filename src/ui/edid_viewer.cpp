/*
 * Shows a decoded EDID table as text in a read-only, fixed-pitch pane and lets the user write the
 * table's raw bytes to a file. The constructor joins the table's lines into the pane, connects OK
 * and Cancel to accept and reject, and connects the extra button to save(). save() asks for a path
 * and passes it to save_to(), which writes table_.bytes in one atomic write and shows an error box
 * on failure.
 */
#include "ui/edid_viewer.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "platform/paths.h"

namespace murivel::ui {

EdidViewer::EdidViewer(transfer::EdidTable table, QWidget* parent)
    : QDialog(parent), table_(std::move(table)), pane_(new QPlainTextEdit(this)) {
  setWindowTitle(" Browse file");
  setSizeGripEnabled(true);
  pane_->setReadOnly(true);
  pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  pane_->setFont(font);
  // The listing's labels line up on tab stops of eight columns.
  pane_->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 8);
  QString text;
  // Every line, the last one included, gets its own trailing newline.
  for (const auto& line : table_.lines) text += QString::fromStdString(line) + '\n';
  pane_->setPlainText(text);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  save_ = buttons->addButton("Save as &binary...", QDialogButtonBox::ActionRole);
  // Not auto-default, so the save button does not become the Enter button when it gets focus.
  save_->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &EdidViewer::save);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pane_);
  layout->addWidget(buttons);
  // Wide enough for the longest line, tall enough for a base block.
  const QFontMetricsF m(font);
  // The width is 84 'M' glyphs and the height is 36 line spacings, both measured in the pane's
  // fixed-pitch font.
  resize(static_cast<int>(m.horizontalAdvance(QString(84, 'M'))),
         static_cast<int>(m.lineSpacing() * 36));
  pane_->setFocus();
}

void EdidViewer::save() {
  QString suggested = QString::fromStdString(table_.name);
  // The check ignores case, and chop(5) removes exactly ".edid". For example, "panel.EDID" becomes
  // "panel", so the suggested name is "panel.bin".
  if (suggested.endsWith(".edid", Qt::CaseInsensitive)) suggested.chop(5);
  const QString path = QFileDialog::getSaveFileName(this, " Save EDID table", suggested + ".bin",
                                                    "Binary EDID (*.bin);;All files (*)");
  if (!path.isEmpty()) save_to(path);
}

bool EdidViewer::save_to(const QString& path) {
  const std::string_view bytes(reinterpret_cast<const char*>(table_.bytes.data()),
                               table_.bytes.size());
  // The bytes go out unchanged with file mode 0644. On failure the message names the path and the
  // method returns false.
  if (platform::write_file_atomic(path.toStdString(), bytes, 0644)) return true;
  QMessageBox::critical(this, " Error",
                        QString::fromStdString(with_arg("Can't write file %s", path.toStdString())));
  return false;
}

}  // namespace murivel::ui
