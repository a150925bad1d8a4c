/*
 * Builds the small modal box with the icon, the version text and an OK button. The constructor
 * does all the work: OK leads to the inherited accept, and nothing is kept for later.
 */
#include "shell/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Tavro"));
  setModal(true);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("about_icon"));
  icon->setPixmap(QIcon(QStringLiteral(":/res/tavro.png")).pixmap(48, 48));
  // TAVRO_VERSION is joined to the text at compile time, so it has to be a string literal macro.
  auto* text = new QLabel(QStringLiteral("Tavro, Version " TAVRO_VERSION), this);
  text->setObjectName(QStringLiteral("about_text"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(QStringLiteral("OK"));
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addSpacing(12);
  row->addWidget(text, 1, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addSpacing(16);
  layout->addWidget(buttons);
  // Holds the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tavro
