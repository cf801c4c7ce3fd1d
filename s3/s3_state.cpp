#include "s3/s3_state.h"

S3State gS3;
