/*
 * Default asking and telling for the popover. Each builds a warning QMessageBox with no title and
 * plain-text message and informative text, makes it application-modal, applies the keyboard rule,
 * and blocks in exec() until it is answered.
 */
#include "FernLatchMenu/Popover/PopoverEnvironment.h"

#include <QMessageBox>
#include <QPushButton>

#include "Ostrel/KeyboardRule.h"

namespace fernlatch::menu {

bool askWithAlert(const DestructiveQuestion& question) {
    QMessageBox alert(QMessageBox::Warning, QString(), question.message);
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(question.informativeText);
    alert.setWindowModality(Qt::ApplicationModal);
    QPushButton* confirm = alert.addButton(question.confirmTitle, QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(question.cancelTitle, QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Return and Escape land on Cancel rather
    // than on the destructive answer.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    ostrel::followKeyboardRule(alert);
    alert.exec();
    // Any close other than a click on the confirm button, Escape included, gives false.
    return alert.clickedButton() == confirm;
}

void tellWithAlert(const Problem& problem) {
    QMessageBox alert(QMessageBox::Warning, QString(), problem.message);
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(problem.informativeText);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.addButton(QMessageBox::Ok);
    ostrel::followKeyboardRule(alert);
    alert.exec();
}

}  // namespace fernlatch::menu
