int placeholder_app = 0;
