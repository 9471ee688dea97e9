#include "page/my_home_page_state.h"

QCoro::Task<> MyHomePageState::onDownload() { co_return; }
