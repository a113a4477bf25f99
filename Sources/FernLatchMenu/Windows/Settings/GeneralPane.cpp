/*
 * Builds the General settings page as titled groups of settings rows and keeps it in step with the
 * preferences, the clip history and the receive folder's problem. The constructor makes every row
 * and then subscribes to those three sources. Each change asks the LaterRefresh for a deferred
 * render(), which rewrites the hints, the computer's name, the folder button and the switch states
 * from the current values. Switches made by toggle() write their Published<bool> as soon as they
 * are flipped, except while render() is setting them, which the rendering_ flag marks. The login
 * switch goes through the platform login item instead, and shows the item's real state after each
 * attempt.
 */
#include "FernLatchMenu/Windows/Settings/GeneralPane.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Services/Renames.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "FernLatchMenu/Windows/LaterRefresh.h"
#include "FernLatchMenu/Windows/Settings/RenameAlert.h"
#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/DisabledLook.h"
#include "Ostrel/Painting.h"
#include "Ostrel/RowDivider.h"
#include "Ostrel/SettingsGroup.h"
#include "Ostrel/SettingsRow.h"
#include "Ostrel/SymbolImage.h"
#include "Ostrel/ThemeLabel.h"
#include "Ostrel/ThemeToggle.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using ostrel::SettingsRow;
using ostrel::StyledButton;
using ostrel::themeFont;
using ostrel::ThemeToggle;

namespace {

// Shown under "Open at login" in place of loginHint after the login item throws LoginItemError;
// setLogin keeps it there until a later change succeeds.
const QString loginRefused = QStringLiteral("Your desktop didn't allow this. Try again from its autostart settings.");
const QString loginHint =
    QStringLiteral("Keeps your ") + words::text(words::computer) + QStringLiteral(" ready to receive.");

// Only a count of exactly one is singular: 1 gives "1 clip", while 0 gives "0 clips" and 3 gives
// "3 clips".
QString clipCount(std::size_t count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips"));
}

StyledButton* rowButton(const QString& title) {
    auto* button =
        new StyledButton(title, ostrel::SecondaryButtonStyle{28, 12, Theme::control, Theme::ink, QFont::Medium});
    // The object name comes from the title, so "Clear" becomes "clearButton" and "Rename" becomes
    // "renameButton".
    button->setObjectName(title.toLower() + QStringLiteral("Button"));
    return button;
}

// The same folder however it is spelled: through links, with "." and "..", with a trailing slash.
bool sameFolder(const fs::path& a, const fs::path& b) {
    // weakly_canonical resolves links, "." and ".." for the part of each path that exists and
    // normalizes the rest lexically.
    std::error_code error;
    const fs::path first = fs::weakly_canonical(a, error);
    // If either path cannot be resolved, both are compared lexically as given, so links are not
    // followed in that case.
    if (error) return a.lexically_normal() == b.lexically_normal();
    const fs::path second = fs::weakly_canonical(b, error);
    if (error) return a.lexically_normal() == b.lexically_normal();
    return first.lexically_normal() == second.lexically_normal();
}

// The receive folder's button: a blue folder, the folder's name and an up-and-down chevron, on the
// secondary button's face.
class FolderButton : public QAbstractButton {
public:
    // Fixed size policy with sizeHint tracking the text makes the button exactly as wide as the
    // folder's name needs.
    FolderButton() {
        setObjectName(QStringLiteral("folderButton"));
        setFont(themeFont(12, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        ostrel::repaintOnAppearanceChange(this);
    }

    // A screen reader hears what the button chooses as well as the folder's name, and the folder's place.
    void setFolder(const QString& name, const QString& place) {
        setText(name);
        setAccessibleName(QStringLiteral("Save received files to ") + name);
        setAccessibleDescription(place);
        // sizeHint depends on the text, so without updateGeometry the layout would keep the width
        // of the previous name.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        // A name 60 px wide gives 14 + 6 + 60 + 6 + 9 = 95, plus 2 × 12 padding = 119 px wide; the
        // height is always 28.
        const qreal label = symbolSize + spacing + QFontMetricsF(font()).horizontalAdvance(text()) + spacing + chevron;
        return {static_cast<int>(std::ceil(label + 2 * padding)), 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pressing scales whatever opacity the disabled look gives by 0.8, dimming the whole face
        // without changing its colors.
        painter.setOpacity(ostrel::disabledLook(isEnabled()) * (isDown() ? 0.8 : 1.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::control.resolved());
        painter.drawPath(ostrel::roundedShape(rect(), Theme::radiusSmall));
        const qreal middle = height() / 2.0;
        // Content is laid out left to right in the same order and sizes that sizeHint adds up, so
        // at that width the chevron ends one padding before the right edge.
        qreal x = padding;
        ostrel::paintSymbol(painter, QStringLiteral("folder.fill"),
                            QRectF(x, middle - symbolSize / 2, symbolSize, symbolSize), QColor(91, 141, 239));
        x += symbolSize + spacing;
        const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
        painter.setPen(Theme::ink.resolved());
        painter.setFont(font());
        // The text box gets one extra pixel so the fractional advance width cannot clip the last
        // glyph.
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        x += textWidth + spacing;
        ostrel::paintSymbol(painter, QStringLiteral("chevron.up.chevron.down"),
                            QRectF(x, middle - chevron / 2, chevron, chevron), Theme::ink.resolved());
        // The focus ring is painted last so it lies over the face and the symbols.
        ostrel::paintFocusRing(painter, *this, rect(), Theme::radiusSmall);
    }

private:
    static constexpr qreal padding = 12;
    static constexpr qreal spacing = 6;
    static constexpr qreal symbolSize = 14;
    static constexpr qreal chevron = 9;
};

}  // namespace

// The LaterRefresh is made in the initializer list so that the subscriptions at the end of the
// body can use it. render() runs last because it needs every row pointer set.
GeneralPane::GeneralPane(ViewState& appState, ClipHistory& clips, Renames* renames, ClipboardText* clipboard,
                         platform::LoginItem& loginItem, FolderChooser chooseFolder, QWidget* parent)
    : QWidget(parent), appState_(appState), preferences_(appState.preferences()), clips_(clips), renames_(renames),
      clipboard_(clipboard), loginItem_(loginItem), chooseFolder_(std::move(chooseFolder)),
      refresh_(new LaterRefresh(this, [this] { render(); })) {
    setObjectName(QStringLiteral("generalPane"));

    auto* renameButton = rowButton(QStringLiteral("Rename"));
    connect(renameButton, &QAbstractButton::clicked, this, &GeneralPane::renameComputer);
    // No title is given here; render() sets it to the shown device name.
    computerRow_ = new SettingsRow(QStringLiteral("desktopcomputer"), Theme::tileDevices, {},
                                   QStringLiteral("Used when you pair a new phone."), renameButton);

    auto* folderButton = new FolderButton;
    folderButton_ = folderButton;
    connect(folderButton, &QAbstractButton::clicked, this, &GeneralPane::chooseFolder);
    // The hint starts empty; render() fills it with the folder's place and any problem.
    folderRow_ = new SettingsRow(QStringLiteral("folder.fill"), Theme::tileFolder,
                                 QStringLiteral("Save received files to"), QString(), folderButton);
    askRow_ = new SettingsRow(QStringLiteral("hand.raised.fill"), Theme::tileShortcuts,
                              QStringLiteral("Ask before receiving"), QString(),
                              toggle(QStringLiteral("Ask before receiving"), preferences_.askBeforeReceiving));

    auto* copyRow =
        new SettingsRow(QStringLiteral("doc.on.clipboard.fill"), Theme::tileClipboard,
                        QStringLiteral("Copy received text to clipboard"),
                        QStringLiteral("Text from a phone is ready to paste with ") + words::text(words::pasteKeys) +
                            QStringLiteral("."),
                        toggle(QStringLiteral("Copy received text to clipboard"), preferences_.copyReceivedText));
    clearButton_ = rowButton(QStringLiteral("Clear"));
    connect(clearButton_, &QAbstractButton::clicked, this, &GeneralPane::clearHistory);
    historyRow_ = new SettingsRow(QStringLiteral("clock.arrow.circlepath"), Theme::tileGeneral,
                                  QStringLiteral("Clip history"), QString(), clearButton_);

    // The login switch is not made through toggle() because it is backed by the platform login
    // item, not a Published setting, so render() never resets it.
    loginToggle_ = new ThemeToggle;
    loginToggle_->setObjectName(QStringLiteral("openAtLoginToggle"));
    loginToggle_->setAccessibleName(QStringLiteral("Open at login"));
    loginToggle_->setChecked(loginItem_.isEnabled());
    connect(loginToggle_, &QAbstractButton::toggled, this, &GeneralPane::setLogin);
    loginRow_ = new SettingsRow(QStringLiteral("power"), Theme::tileUpdates, QStringLiteral("Open at login"), loginHint,
                                loginToggle_);

    auto* notifyRow = new SettingsRow(
        QStringLiteral("bell.fill"), Theme::tileBell, QStringLiteral("Notify when files arrive"),
        QStringLiteral("With an ") + words::text(texts::notificationOpenTitle) + QStringLiteral(" button."),
        toggle(QStringLiteral("Notify when files arrive"), preferences_.notifyOnReceive));
    auto* soundRow =
        new SettingsRow(QStringLiteral("speaker.wave.2.fill"), Theme::tileShortcuts, QStringLiteral("Play a sound"),
                        QStringLiteral("A soft chime when a transfer finishes."),
                        toggle(QStringLiteral("Play a sound"), preferences_.playSound));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(group(words::text(words::thisComputerTitle), {computerRow_}));
    column->addWidget(group(QStringLiteral("Receiving"), {folderRow_, askRow_}));
    column->addWidget(group(QStringLiteral("Clipboard"), {copyRow, historyRow_}));
    column->addWidget(group(QStringLiteral("Startup"), {loginRow_}));
    column->addWidget(group(QStringLiteral("Feedback"), {notifyRow, soundRow}));

    // Each source only requests a refresh; the rows are rewritten later by render(), not inside
    // the change callback.
    subscriptions_.push_back(preferences_.objectWillChange.subscribe([this] { refresh_->request(); }));
    subscriptions_.push_back(clips_.clips().subscribeToChanges([this](const auto&) { refresh_->request(); }));
    subscriptions_.push_back(
        appState_.receiveFolderProblem().subscribeToChanges([this](const auto&) { refresh_->request(); }));
    render();
}

// A divider goes before every row but the first, so n rows get n − 1 dividers.
QWidget* GeneralPane::group(const QString& title, const std::vector<QWidget*>& rows) {
    QList<QWidget*> content;
    for (QWidget* row : rows) {
        if (!content.isEmpty()) content.append(new ostrel::RowDivider);
        content.append(row);
    }
    return new ostrel::SettingsGroup(title, content);
}

// The lambda keeps a reference to the setting, which must outlive the pane. Each pair is recorded
// so render() can set the switch from the setting.
ThemeToggle* GeneralPane::toggle(const QString& title, Published<bool>& setting) {
    auto* toggle = new ThemeToggle;
    toggle->setAccessibleName(title);
    toggle->setChecked(setting.value());
    connect(toggle, &QAbstractButton::toggled, this, [this, &setting](bool on) {
        // While render() sets switches, their toggled signals are ignored, so a value just read
        // from the setting is not written back to it.
        if (!rendering_) setting = on;
    });
    toggles_.emplace_back(toggle, &setting);
    return toggle;
}

void GeneralPane::render() {
    computerRow_->titleLabel()->setText(QString::fromUtf8(shownName(preferences_.effectiveDeviceName())));
    const fs::path& folder = preferences_.saveFolder.value();
    const std::optional<std::string>& folderProblem = appState_.receiveFolderProblem().value();
    const QString place = QString::fromUtf8(Format::displayPath(folder));
    // With a problem present, the hint is the place followed by " — " and the problem's text.
    folderRow_->hintLabel()->setText(place + (folderProblem ? QString::fromUtf8(" — " + *folderProblem) : QString()));
    // A path ending in a separator has no filename, so the name comes from its parent:
    // "/home/a/Inbox/" gives "Inbox"; the root gives an empty name.
    const fs::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    // folderButton_ is set only in the constructor, to the FolderButton made there.
    static_cast<FolderButton*>(folderButton_)->setFolder(QString::fromUtf8(name.string()), place);
    // Asking is not about every file: a phone whose file was accepted is trusted a while.
    const auto trusted = std::chrono::duration_cast<std::chrono::minutes>(Preferences::trustAfterAccepting).count();
    askRow_->hintLabel()->setText(preferences_.askBeforeReceiving.value()
                                      ? QStringLiteral("Accept or decline files as they arrive. After you accept one, "
                                                       "that phone sends without asking for %1 minutes.")
                                            .arg(trusted)
                                      : QStringLiteral("Files from your phones arrive without asking."));
    const std::size_t clips = clips_.clips().value().size();
    historyRow_->hintLabel()->setText(clips == 0 ? QStringLiteral("Nothing saved.")
                                                 : clipCount(clips) + QStringLiteral(" saved on ") +
                                                       words::text(words::thisComputer) + QStringLiteral("."));
    // Clear is disabled on an empty history, so the button never opens the confirmation for zero
    // clips.
    clearButton_->setEnabled(clips > 0);
    loginRow_->hintLabel()->setText(loginNote_.value_or(loginHint));
    // A switch that follows a change made elsewhere does not write the setting back.
    rendering_ = true;
    for (const auto& [toggle, setting] : toggles_) toggle->setChecked(setting->value());
    rendering_ = false;
}

// The alert passes the name on only when it differs from this one, so confirming the current name
// calls nothing. renames_ is captured by value and null skips the rename.
void GeneralPane::renameComputer() {
    const std::string current = shownName(preferences_.effectiveDeviceName());
    renameAlert(QStringLiteral("Rename ") + words::text(words::thisComputer),
                QStringLiteral("Phones you pair from now on will see this name. Phones already paired keep the "
                               "name they gave ") +
                    words::text(words::thisComputer) + QStringLiteral("."),
                current, clipboard_, [renames = renames_](const std::string& name) {
                    if (renames != nullptr) renames->renameSelf(name);
                });
}

// The dialog has no parent; ApplicationModal blocks the whole program while it is open. Cancelling
// or an empty selection gives none.
std::optional<fs::path> GeneralPane::folderDialog(const fs::path& start) {
    QFileDialog dialog(nullptr, QString(), QString::fromUtf8(start.string()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // encodeName converts the Qt path to the local file-system encoding before std::filesystem
    // sees it.
    return fs::path(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
}

void GeneralPane::chooseFolder() {
    const fs::path current = preferences_.saveFolder.value();
    const std::optional<fs::path> chosen = chooseFolder_(current);
    // Cancelling, or picking the folder already in use however it is spelled, stores nothing, so
    // saveFolder's subscribers are not woken.
    if (!chosen || sameFolder(*chosen, current)) return;
    preferences_.saveFolder = *chosen;
}

void GeneralPane::clearHistory() {
    // The alert's text counts the clips at the moment it opens.
    const std::size_t count = clips_.clips().value().size();
    auto* alert =
        new SettingsAlert(QStringLiteral("Clear clip history?"),
                          QStringLiteral("All ") + clipCount(count) + QStringLiteral(" will be removed from ") +
                              words::text(words::thisComputer) + QStringLiteral(". This can't be undone."),
                          {{QStringLiteral("Clear"), SettingsAlert::Role::destructive}, {QStringLiteral("Cancel")}});
    // Button 0 is "Clear". The history is captured by reference and must outlive the alert.
    alert->present([&clips = clips_](int button) {
        if (button == 0) clips.clear();
    });
}

void GeneralPane::setLogin(bool wanted) {
    // Only a change from the item's current state calls setEnabled. Success drops any earlier
    // note; a LoginItemError stores loginRefused.
    if (wanted != loginItem_.isEnabled()) {
        try {
            loginItem_.setEnabled(wanted);
            loginNote_.reset();
        } catch (const platform::LoginItemError&) {
            loginNote_ = loginRefused;
        }
    }
    // The hint is updated here directly so the note appears without waiting for a refresh.
    loginRow_->hintLabel()->setText(loginNote_.value_or(loginHint));
    // Shows the real state; the call this makes finds nothing left to change.
    loginToggle_->setChecked(loginItem_.isEnabled());
}

}  // namespace fernlatch::menu
