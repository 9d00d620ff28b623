#include "shell/local_image.hpp"
