// The teacher's sentence for a masking call that gave no text. It names the left-over pieces,
// which are real names: it goes to the screen only, never into a log. Pure; any thread.
#pragma once

#include <string>

#include "deid/mask_error.h"

namespace mireudam::deid {

// "이름 가리기 규칙 오류: {message}" for a rule error; for the left-over list "실명이 {count}건
// 남아 있어 보내지 않았습니다: '{piece}', .... 이름을 붙여 쓰거나 고친 뒤 다시 시도하세요." with
// every distinct piece once, in order of first occurrence, and the count of all of them.
std::string masking_error_text(const MaskError& error);

}  // namespace mireudam::deid
