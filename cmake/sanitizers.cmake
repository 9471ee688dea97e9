# VORL_SANITIZE builds the product, its tools and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-sanitized). Undefined behaviour stops the program
# instead of printing a line and carrying on, so no test can pass over it.
option(VORL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VORL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
