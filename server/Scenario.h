#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace varnel {

// One line of a scenario file.
struct ScenarioStep
{
    enum class Kind
    {
        Login,   // login ACCOUNT PASSWORD [mac=MAC] [ip=IP] [device=DEVICE]
        Logout,  // logout ACCOUNT
        Wait,    // wait SECONDS
        Refresh, // refresh
        Expect,  // expect CHECK pass|fail
    };

    Kind kind = Kind::Refresh;
    int line = 0; // in the file, from 1
    QByteArray account;
    QByteArray password;
    QByteArray mac;
    QByteArray ip;
    QByteArray device;
    std::chrono::milliseconds wait{0};
    QByteArray check;
    bool expectPass = true;
};

// A scripted session: what a browser and the operator would do, one step a line. Blank lines and text
// after '#' are ignored; words are separated by blanks.
class Scenario
{
public:
    // The longest wait one step may ask for.
    static constexpr std::chrono::seconds kMaxWait{3600};

    // The steps of text, or nullopt with *error set to "line N: what is wrong". isCheck tells the check
    // names that an expect step may name.
    static std::optional<Scenario> parse(QByteArrayView text, QString* error,
                                         bool (*isCheck)(QByteArrayView name) = nullptr);
    // The same for a file; an error names the file.
    static std::optional<Scenario> load(const QString& path, QString* error,
                                        bool (*isCheck)(QByteArrayView name) = nullptr);

    const QList<ScenarioStep>& steps() const { return m_steps; }

private:
    QList<ScenarioStep> m_steps;
};

} // namespace varnel
