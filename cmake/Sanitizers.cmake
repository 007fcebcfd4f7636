if(PONDRIX_SANITIZE)
  add_compile_options(-fsanitize=${PONDRIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PONDRIX_SANITIZE})
endif()
