// The EXISTS subquery service where the expression evaluator looks for it;
// the runner lives in vyn/executor/exists/.
#pragma once

#include "vyn/executor/exists/exists_subquery.h"
