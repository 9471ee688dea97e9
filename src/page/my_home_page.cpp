/*
 * Each state made here refers to this page, which must outlive it.
 */
#include "page/my_home_page.h"

#include "page/my_home_page_state.h"

std::unique_ptr<MyHomePageState> MyHomePage::createState() const {
    return std::make_unique<MyHomePageState>(*this);
}
