#pragma once

#include "checks/RouterChecks.h"
#include "core/AccountTable.h"
#include "core/TSettings.h"
#include "router/RouterCalls.h"
#include "router/RouterRequest.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"
#include "ui/ErrorBox.h"
#include "ui/TForm1.h"

#include <QTabWidget>

#include <memory>

namespace varnel::test {

// The window with its checks page, and router calls that report to the checks and write the logs the
// window shows. Error boxes close at once.
struct ChecksWindowFixture
{
    TSettings settings;
    AccountTable table;
    TrafficLog requestLog;
    TrafficLog responseLog;
    RouterChecks checks;
    RouterCalls calls{settings, requestLog, responseLog};
    FakeRouter router;
    std::unique_ptr<TForm1> form;

    ChecksWindowFixture()
    {
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        calls.setObserver(&checks);
        form = std::make_unique<TForm1>(settings, table, requestLog, responseLog, TForm1Actions{});
        form->errorBox().setPresenter([](const QString&, std::function<void()> closed) { closed(); });
        form->addChecksPage(checks);
    }
    // One list-users call answered with rawReply.
    void list(const QByteArray& rawReply)
    {
        router.enqueueReply(rawReply);
        calls.FetchRouterReply(RouterRequest::listUsers(router.url()));
    }
    QTabWidget* tabs() const { return form->findChild<QTabWidget*>(QStringLiteral("PageControl1")); }
};

} // namespace varnel::test
