/*
 * Builds a separate window around a text browser that loads an HTML page from the program's
 * resources, with buttons wired straight to the browser's own history and home slots.
 */
#include "ui/THelpWindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Resources of a static library must be registered by name, outside any namespace.
static void InitManualResources() { Q_INIT_RESOURCE(manual); }

namespace corvalen::ui {

QString ManualUrl() { return QStringLiteral("qrc:/help/manual.html"); }

THelpWindow::THelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    // Has to run before setSource below, which loads the page at once: a qrc address finds nothing
    // until its resource is registered.
    InitManualResources();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Corvalen Help"));
    resize(760, 680);

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("HelpBrowser"));
    Browser->setOpenExternalLinks(true);
    Browser->setSource(QUrl(ManualUrl()));

    auto* back = new QPushButton(QStringLiteral("Back"), this);
    auto* contents = new QPushButton(QStringLiteral("Contents"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(back, &QPushButton::clicked, Browser, &QTextBrowser::backward);
    connect(Browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    // backwardAvailable reports only changes of the history, so the button starts disabled by hand
    // while there is no earlier page.
    back->setEnabled(false);
    // home goes to the first page of the history, which is the manual because setSource opened it
    // first.
    connect(contents, &QPushButton::clicked, Browser, &QTextBrowser::home);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(contents);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Browser);
    layout->addLayout(buttons);
}

}  // namespace corvalen::ui
