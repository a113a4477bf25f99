// What was worked out from the icon theme, kept per key until the theme changes: a lookup searches the
// theme's folders, far more than a paint costs, and views ask again at every paint. A key the theme has
// nothing for is kept too. Main thread only, as painting widgets is.
//
//     static IconThemeCache<QString, QIcon> icons;
//     const QIcon& icon = icons.get(mimeType, [&] { return lookUp(mimeType); });
#pragma once

#include <QIcon>
#include <QString>

#include <map>

namespace ostrel {

template <class Key, class Value>
class IconThemeCache {
public:
    // The value kept for `key`, made by `make()` the first time under the present theme.
    template <class Make>
    const Value& get(const Key& key, Make make) {
        if (const QString theme = QIcon::themeName(); theme != theme_) {
            values_.clear();
            theme_ = theme;
        }
        auto found = values_.find(key);
        if (found == values_.end()) found = values_.emplace(key, make()).first;
        return found->second;
    }

private:
    QString theme_;
    std::map<Key, Value> values_;
};

}  // namespace ostrel
