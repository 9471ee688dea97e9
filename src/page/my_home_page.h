#pragma once

#include <QString>

#include <memory>

class MyHomePageState;

// The one page of the program. It holds its title and makes its state, once.
class MyHomePage {
public:
    explicit MyHomePage(QString title) : title(std::move(title)) {}

    std::unique_ptr<MyHomePageState> createState() const;

    const QString title;
};
