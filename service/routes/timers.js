'use strict';

module.exports = function register(router, context) {
};
