#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/QtMainQueue.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    skerro::test::setUpTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    skerro::installQtMainQueue();
    return RUN_ALL_TESTS();
}
