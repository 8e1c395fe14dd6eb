#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

/// Sets or unsets an environment variable for one test and puts back what was there.
class TScopedVariable {
public:
    TScopedVariable(const char* Name, std::optional<QByteArray> Value)
        : FName(Name)
    {
        if (qEnvironmentVariableIsSet(Name))
            FOld = qgetenv(Name);
        if (Value)
            qputenv(Name, *Value);
        else
            qunsetenv(Name);
    }
    ~TScopedVariable()
    {
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    const char* FName;
    std::optional<QByteArray> FOld;
};
