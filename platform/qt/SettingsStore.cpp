// platform/qt/SettingsStore.cpp: typed reads and synced writes on QSettings.
#include "platform/qt/SettingsStore.h"

#include <limits>
#include <memory>

#include <QSettings>

namespace {

// Empty means the user's own settings file; set only through SetSettingsFileForTesting.
std::string sTestPath;
// Created on first use by Store(), and discarded when the test path changes so the next call
// reopens.
std::unique_ptr<QSettings> sSettings;
// Counts every write attempt, failed ones included, and is never reset.
int sWrites = 0;

QSettings& Store()
{
    if (!sSettings) {
        // Picks the per-user INI location unless a test has named a file.
        if (sTestPath.empty())
            sSettings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                    QStringLiteral("Velmora"), QStringLiteral("Velmora"));
        else
            sSettings = std::make_unique<QSettings>(QString::fromStdString(sTestPath), QSettings::IniFormat);
    }
    return *sSettings;
}

bool Write(const std::string& key, const QVariant& value)
{
    QSettings& store = Store();
    // Counted before the write, so a failure still adds one.
    ++sWrites;
    store.setValue(QString::fromStdString(key), value);
    // Syncing at once makes status() report this write's outcome: false means the file was not
    // written.
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace

std::optional<int32_t> ReadIntSetting(const std::string& key)
{
    const QVariant value = Store().value(QString::fromStdString(key));
    if (!value.isValid())
        return std::nullopt;
    // An INI file gives every value back as text: decide by conversion.
    bool ok = false;
    // Surrounding spaces are dropped, so " 42 " gives 42, while "4.2" fails conversion.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    // Out-of-range numbers are rejected, not clamped: "3000000000" gives nothing.
    if (!ok || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(number);
}

std::optional<bool> ReadBoolSetting(const std::string& key)
{
    const QVariant value = Store().value(QString::fromStdString(key));
    if (!value.isValid())
        return std::nullopt;
    // Case-insensitive after trimming, so "TRUE" is true and "yes" gives nothing.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<std::string> ReadStringSetting(const std::string& key)
{
    const QVariant value = Store().value(QString::fromStdString(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

bool WriteIntSetting(const std::string& key, int32_t value)
{
    return Write(key, QVariant(int(value)));
}

bool WriteBoolSetting(const std::string& key, bool value)
{
    return Write(key, QVariant(value));
}

bool WriteStringSetting(const std::string& key, const std::string& value)
{
    return Write(key, QVariant(QString::fromStdString(value)));
}

void SetSettingsFileForTesting(const std::string& path)
{
    sTestPath = path;
    // Dropping the open store makes the next read or write open the new path.
    sSettings.reset();
}

int SettingsWriteCountForTesting()
{
    return sWrites;
}
