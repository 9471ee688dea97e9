/*
 * Gives a byte count as plain decimal digits, without a unit.
 */
#include "page/my_home_page_state.h"

QString MyHomePageState::getSize(qint64 bytes) { return QString::number(bytes); }
